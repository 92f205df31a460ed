// A routine that writes hundreds of thousands of lines in one step of main.
#include <cstdio>

void flood(int lines)
{
    for (int i = 0; i < lines; ++i)
        std::printf("line %d of the flood\n", i);
}

int main()
{
    std::printf("before\n");
    flood(300000);
    std::printf("after\n");
    return 0;
}
