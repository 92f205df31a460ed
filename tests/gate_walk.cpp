// A walk as long as the test that walks it wants, however fast the machine: the program goes
// round its loop until the test sends it SIGUSR1.
#include <csignal>
#include <unistd.h>

volatile std::sig_atomic_t opened = 0;

void open_gate(int)
{
    opened = 1;
}

int main()
{
    std::signal(SIGUSR1, open_gate);
    int passes = 0;
    while (!opened) {
        usleep(10000);
        ++passes;
    }
    return passes < 0 ? 1 : 0;
}
