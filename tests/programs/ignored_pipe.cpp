// The same write with SIGPIPE ignored: the write fails and the program goes on, as it does on its own.
#include <csignal>
#include <unistd.h>

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    int made = pipe(ends);
    close(ends[0]);
    long wrote = write(ends[1], "x", 1);
    return made + static_cast<int>(wrote) + 4;
}
