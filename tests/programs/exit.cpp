// main never returns: exit ends the program during its last line.
#include <cstdlib>

int main()
{
    int status = 3;
    std::exit(status);
}
