// A second array, of another kind, and a pointer into each.
int main()
{
    int tab[3] = {1, 2, 3};
    char word[4] = {'a', 'b', 'c', '\0'};
    int* at = tab;
    char* letter = word + 2;
    at += 3;
    *letter = 'z';
    letter = nullptr;
    bool done = true;
    double half = 0.5;
    return done && half > 0.0 && *(at - 1) == 3 ? 0 : 1;
}
