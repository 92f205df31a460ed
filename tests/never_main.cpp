// A program whose start never reaches main: however fast the machine, a walk's --timeout runs out
// before its debugger can begin to step it.
#include <unistd.h>

struct Waits {
    Waits()
    {
        for (;;) {
            pause();
        }
    }
} waits;

int main()
{
    return 0;
}
