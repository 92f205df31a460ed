// A trap the program raises itself: a debugger takes SIGTRAP for its own,
// but without one it ends the program at that line.
#include <csignal>

int main()
{
    int a = 1;
    std::raise(SIGTRAP);
    int b = a + 1;
    return b;
}
