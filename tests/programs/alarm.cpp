// A signal the program does not handle ends it: the alarm it set rings while it waits.
#include <unistd.h>

int main()
{
    int a = 1;
    alarm(1);
    pause();
    return a;
}
