// Variables given their values after their declarations, one read before it has any, and writes through pointers.
#pragma GCC diagnostic ignored "-Wuninitialized" // reading y before it has a value is what this program shows
int main()
{
    int x;
    int* wsk;
    int tab[3];
    tab[0] = 1;
    x = 4;
    wsk = tab;
    int y;
    int z = y + x;
    int** pp = &wsk;
    **pp = 7;
    int* p = tab - 1;
    *p = 88;
    return (z - y) + tab[0] - 11;
}
