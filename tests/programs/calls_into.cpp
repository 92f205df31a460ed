// Routines whose results main's declarations take, walked as a learner's own file is: its compiler
// fills each declared variable as the declaration runs, before the call. A call into the library
// (the vector's) is stepped as lldb steps, not by breakpoints at the line starts.
#include <vector>

int twice(int x) { return 2 * x; }

int thrice(int x)
{
    int r = 3 * x;
    return r;
}

int main()
{
    int a = twice(3);
    int b = thrice(a);
    std::vector<int> v = {b, a};
    int c = twice(v[0]);
    return a + b + c - 60;
}
