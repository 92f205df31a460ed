// A variable of a loop's body: each pass makes it anew, not yet set until its declaration runs again.
int main()
{
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        int sq = i * i;
        total += sq;
    }
    return total == 5 ? 0 : 1;
}
