// A routine that calls itself without end, with an array in each call: the stack runs out.
int down(int n)
{
    int trail[64] = {n};
    if (n != -1) {
        trail[1] = down(n + 1);
    }
    return trail[0] + trail[1];
}

int main()
{
    int got = down(0);
    return got;
}
