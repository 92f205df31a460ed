// An assert, whose message reads the name the compiler gives main: no variable of the program's.
#include <cassert>

int main()
{
    int x = 2;
    assert(x > 0);
    return x - 2;
}
