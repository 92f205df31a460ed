// What scanf and fgets store, from the walk's --input (input.txt).
#include <cstdio>

int main()
{
    int n;
    std::scanf("%d", &n);
    char name[10];
    std::scanf("%9s", name);
    int values[3];
    for (int k = 0; k < 2; ++k) std::scanf("%d", &values[k]);
    char rest[8];
    std::fgets(rest, sizeof rest, stdin);
    return n + name[0] + values[1] + rest[0];
}
