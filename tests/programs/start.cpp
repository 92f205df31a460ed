// foo run from the middle of the table: it triples tab[2], tab[3] and tab[4].
void foo(int* tab, int n)
{
    for (int i = 0; i < n; ++i) {
        tab[i] = static_cast<int>(static_cast<unsigned>(tab[i]) * 3U);
    }
}

int main()
{
    int tab[6] = {1, -3, 2, 2, 9, 8};
    foo(tab + 2, 3);
    return tab[4] == 27 ? 0 : 1;
}
