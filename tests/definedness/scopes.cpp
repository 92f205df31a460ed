// A loop whose body declares its variables: each pass makes them anew, not yet set until each is stored to.
int main()
{
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        int square = i * i;
        int odd;
        if (i % 2 == 1) {
            odd = i;
            total += odd;
        }
        total += square;
    }
    return total;
}
