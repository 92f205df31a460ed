// Output at the step that wrote it: printf, std::cout and std::cerr, a prompt without its
// newline, and a routine that writes a line a pass.
#include <cstdio>
#include <iostream>

void count(int n)
{
    for (int i = 0; i < n; ++i)
        std::printf("pass %d\n", i);
}

int main()
{
    std::printf("hello\n");
    std::cout << "from cout" << std::endl;
    std::printf("no newline yet");
    int a = 2;
    std::printf(" ... now\n");
    std::cerr << "to cerr\n";
    count(a + 1);
    std::printf("caf\xc3\xa9 \x1b[1mbold\n");
    std::printf("bye");
    return a;
}
