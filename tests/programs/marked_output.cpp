// Output a table's cell must write as published tables do: a pipe, which Markdown escapes as \|,
// and a lone - or ?, which only quotes tell from "nothing" and "not asked".
#include <cstdio>

int main()
{
    std::printf("a|b\n");
    std::printf("-\n");
    std::printf("?\n");
    int done = 1;
    return done - 1;
}
