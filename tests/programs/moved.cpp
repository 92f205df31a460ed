// A realloc that must move: the block grows past the one allocated after it, and a pointer into the old block dangles.
#include <cstdlib>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuse-after-free" // the read through the old block is what this program shows
#endif

int main()
{
    int* a = static_cast<int*>(std::malloc(8 * sizeof(int)));
    int* wall = static_cast<int*>(std::malloc(8 * sizeof(int)));
    a[0] = 0;
    a[5] = 7;
    int* cur = a + 5;
    a = static_cast<int*>(std::realloc(a, 32 * sizeof(int)));
    wall[0] = a[5];
    int stale = *cur;
    std::free(wall);
    std::free(a);
    return stale - 7;
}
