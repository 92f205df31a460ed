// main.cpp with a variable of the learner's own: f.
using address = decltype(sizeof 0);

void foo(int* tab, int n)
{
    for (int i = 0; i < n; ++i) {
        tab[i] = static_cast<int>(static_cast<unsigned>(tab[i]) * 3U);
    }
}

int main()
{
    int tab[6] = {1, -3, 2, 2, 9, 8};
    int* wsk = reinterpret_cast<int*>(reinterpret_cast<address>(tab) - 2 * sizeof *tab);
    foo(tab, 3);
    // Position -2 plus 4 is tab[2], which foo has already tripled from 2 to 6, so b is 6.
    wsk = reinterpret_cast<int*>(reinterpret_cast<address>(wsk) + 4 * sizeof *wsk); int b = *wsk;
    int f = b * 2;
    int c = b + f;
    // 6 + 12 gives an exit status of 18.
    return c;
}
