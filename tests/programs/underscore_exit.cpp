// main never returns: _exit ends the program at once, during its last line.
#include <unistd.h>

int main()
{
    int status = 3;
    _exit(status);
}
