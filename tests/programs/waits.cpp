// A program that waits for a signal that never comes: its walk ends only as something ends it.
#include <unistd.h>

int main()
{
    int a = 1;
    pause();
    return a;
}
