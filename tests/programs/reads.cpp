// A program that reads two numbers, then reads past the end of its input.
#include <cstdio>
#include <iostream>

int main()
{
    int a = 0;
    int b = 0;
    std::printf("a? ");
    std::scanf("%d", &a);
    std::cout << "b? ";
    std::cin >> b;
    std::cout << a + b << '\n';
    int c = std::getchar();
    int d = std::getchar();
    return c + d;
}
