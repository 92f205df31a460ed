// A loop in main: its lines are stepped again on every pass.
int main()
{
    int sum = 0;
    for (int k = 1; k <= 3; ++k) {
        sum += k;
    }
    if (sum > 100) {
        sum = 0;
    }
    return sum == 6 ? 0 : 1;
}
