// Leaks: a block whose only pointer is given another, one never freed, one calloc made and free freed.
#include <cstdlib>

int main()
{
    int* kept = new int[2]{1, 2};
    int* lost = new int{5};
    lost = kept;
    int* freed = static_cast<int*>(std::calloc(3, sizeof(int)));
    freed[0] = *lost;
    std::free(freed);
    int n = kept[1];
    return n - 2;
}
