// A child that forks and lets its parent exit, over and over: always one of it running, never the same
// process for long.
#include <ctime>
#include <unistd.h>

int main()
{
    int a = 1;
    if (fork() == 0) {
        // each child forks again and goes on as its parent exits; for minutes at most, should it be left running
        std::time_t until = std::time(nullptr) + 300;
        while (std::time(nullptr) < until && fork() == 0) {
        }
        _exit(0);
    }
    int b = a + 1; usleep(300000); // the chain runs a while before main returns
    return b;
}
