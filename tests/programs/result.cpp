// A call's result is set only once the call has returned.
int sum(const int* tab, int n)
{
    int s = 0;
    for (int i = 0; i < n; ++i) {
        s += tab[i];
    }
    return s;
}

int main()
{
    int tab[3] = {1, 2, 3};
    int r = sum(tab, 3);
    r = sum(tab, 2) + r;
    return r == 9 ? 0 : 1;
}
