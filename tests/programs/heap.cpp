// Heap blocks: new[], malloc, calloc and realloc, a cursor in one, blocks freed and a pointer left dangling.
#include <cstdlib>

int main()
{
    int* tab = new int[4];
    tab[0] = 5;
    tab[1] = 6;
    int* cur = tab + 1;
    int* m = static_cast<int*>(std::malloc(2 * sizeof(int)));
    m[0] = *cur;
    int* z = static_cast<int*>(std::calloc(3, sizeof(int)));
    z = static_cast<int*>(std::realloc(z, 8 * sizeof(int)));
    std::free(m);
    delete[] tab;
    std::free(z);
    return 0;
}
