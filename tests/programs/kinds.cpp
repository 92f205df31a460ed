// Every kind of value the walk draws, a struct by its members among them.
#include <cstdint>
struct Point { int x; int y; };
int main()
{
    int grid[2][3] = {{1, 2, 3}, {4, 5, 6}};
    unsigned char byte = 200;
    std::int64_t wide = -5000000000;
    unsigned long long ul = 18446744073709551615ULL;
    float f = 1.25F;
    long double ld = 2.5L;
    short s = -7;
    Point pt = {3, 4};
    int& ref = s > 0 ? grid[0][0] : grid[1][2];
    int* cell = &grid[1][0];
    void* nothing = nullptr;
    ref = 9;
    return byte + static_cast<int>(wide % 2) + static_cast<int>(ul % 2) + static_cast<int>(f + static_cast<float>(ld)) + pt.x + *cell + (nothing == nullptr ? 0 : 1);
}
