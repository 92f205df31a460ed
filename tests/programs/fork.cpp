// A child that outlives main: it waits for a signal that never comes.
#include <unistd.h>

int main()
{
    int a = 1;
    if (fork() == 0) {
        pause();
        _exit(0);
    }
    int b = a + 1; usleep(300000); // the child runs a while before main returns, long enough to be seen
    return b;
}
