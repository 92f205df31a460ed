// A variable of a loop's body: each pass sets it anew; the loop's own line leaves it as it was.
int main()
{
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        int sq = i * i;
        total += sq;
    }
    return total == 5 ? 0 : 1;
}
