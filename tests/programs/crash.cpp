// main.cpp with the call that leaves the table: foo triples the two words
// before it, where the call to foo keeps its return address.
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
    foo(wsk, 5);
    return tab[0];
}
