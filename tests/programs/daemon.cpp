// A daemon: the child starts a session of its own, forks again and goes, so
// that what is left running has left main's process behind.
#include <unistd.h>

int main()
{
    int a = 1;
    if (fork() == 0) {
        setsid();
        if (fork() == 0) {
            pause();
        }
        _exit(0);
    }
    int b = a + 1; usleep(300000); // what it left runs a while before main returns, long enough to be seen
    return b;
}
