// main never returns: quick_exit ends the program during its last line.
#include <cstdlib>

int main()
{
    int status = 3;
    std::quick_exit(status);
}
