// A write to a pipe no one reads: SIGPIPE ends the program, as it does when it runs on its own.
#include <unistd.h>

int main()
{
    int ends[2];
    int made = pipe(ends);
    close(ends[0]);
    long wrote = write(ends[1], "x", 1);
    return made + static_cast<int>(wrote);
}
