// The cursor and the table under other names, and a table of five.
void triple(int* t, int count)
{
    for (int k = 0; k < count; ++k) {
        t[k] = static_cast<int>(static_cast<unsigned>(t[k]) * 3U);
    }
}

int main()
{
    int t[5] = {4, 5, 6, 7, 8};
    int* p = t + 1;
    triple(p, 2);
    int x = *p;
    ++p;
    int y = *p + x;
    return y == 33 ? 0 : 1;
}
