// Two values set on one line, the second as wide as its column: a blank still parts them.
int main()
{
    int a = 1;
    int b = 1;
    a = 2; b = -2000000000;
    return a + b < 0 ? 0 : 1;
}
