// The same alarm, handled: the program has the signal as it would without a
// debugger, and goes on.
#include <csignal>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t rang = 0;

void ring(int /*signal*/)
{
    rang = 1;
}
}  // namespace

int main()
{
    std::signal(SIGALRM, ring);
    alarm(1);
    pause();
    int seen = rang;
    return seen + 2;
}
