// A program that turns line mode off to read a key at a time (the usual getch), and reads past the
// end of its input.
#include <cstdio>
#include <termios.h>

int key()
{
    termios before;
    tcgetattr(0, &before);
    termios keys = before;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(0, TCSANOW, &keys);
    int c = std::getchar();
    tcsetattr(0, TCSANOW, &before);
    return c;
}

int main()
{
    int a = key();
    int b = key();
    int c = key();
    int d = key();
    std::printf("%d %d %d %d\n", a, b, c, d);
    return 0;
}
