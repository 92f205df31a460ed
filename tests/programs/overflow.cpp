// A signed overflow: undefined, yet on x86 at -O0 the sum just wraps and the program goes on.
#include <climits>

int main()
{
    int big = INT_MAX;
    int one = 1;
    int sum = big + one;
    int after = sum - one;
    return after == big ? 0 : 1;
}
