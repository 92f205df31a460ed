// Values at the edges of how each is shown: a blank char, integers a double cannot hold
// exactly, a pointer one past an array's end, a read through it, and the writes through it
// named as one range.
struct Trio
{
    int a;
    int b;
    int c;
};

void fill(int* at, int count)
{
    for (int i = 0; i < count; ++i)
        at[i] = 9;
}

int main()
{
    char blank = ' ';
    long long big = -9007199254740993LL;
    unsigned long long wide = 9007199254740993ULL;
    Trio before = {1, 2, 3};
    int row[2] = {4, 5};
    Trio after = {6, 7, 8};
    int* end = row + 2;
    int past = *end;
    fill(end, 3);
    return blank + static_cast<int>(big % 2) + static_cast<int>(wide % 2) + before.a + row[0] + after.c + past;
}
