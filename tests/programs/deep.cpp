// A recursion deeper than the walk shows: a call out of sight keeps what it has set.
int depth(int n)
{
    int below = 0;
    if (n > 0) {
        below = depth(n - 1);
    }
    return below + 1;
}

int main()
{
    int d = depth(20);
    return d == 21 ? 0 : 1;
}
