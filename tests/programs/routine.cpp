// A second routine, called from the first, and a call into the run time.
#include <cstdio>

int square(int v)
{
    int r = v * v;
    return r;
}

int sum_of_squares(int a, int b)
{
    int s = square(a);
    s += square(b);
    return s;
}

int main()
{
    std::puts("squares");
    int total = sum_of_squares(2, 3);
    return total == 13 ? 0 : 1;
}
