// What the language leaves undefined on the heap, each marked at its step: a write before a block and one past
// another (by a number, then by a variable's), a write into a freed block, and a block freed twice, for which glibc ends the program.
#include <cstdlib>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuse-after-free" // the write into the freed block, and the second free, are what this program shows
#endif

int main()
{
    int* kept = static_cast<int*>(std::malloc(4 * sizeof(int)));
    kept[-1] = 5;
    int* block = static_cast<int*>(std::malloc(4 * sizeof(int)));
    block[0] = 1;
    block[4] = 7;
    int k = 4;
    kept[k] = 3;
    std::free(block);
    block[2] = 4;
    int* twice = static_cast<int*>(std::malloc(4 * sizeof(int)));
    std::free(twice);
    std::free(twice);
    return kept[0];
}
