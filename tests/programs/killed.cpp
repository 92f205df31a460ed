// SIGKILL ends the program outright: no handler catches it, and no debugger stops it.
#include <csignal>
#include <unistd.h>

int main()
{
    int a = 1;
    kill(getpid(), SIGKILL);
    int b = a + 1;
    return b;
}
