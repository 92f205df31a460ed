// A C string built by hand in a heap block, then measured.
int main()
{
    char* s = new char[4]();
    s[0] = 'k';
    s[1] = 'o';
    s[2] = 't';
    s[3] = '\0';
    int n = 0;
    while (s[n] != '\0')
        n++;
    char* end = s + n;
    s[0] = 'K';
    delete[] s;
    return n - 3 + (end != nullptr ? 0 : 1);
}
