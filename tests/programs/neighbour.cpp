// A write one past the end of an array, onto whatever lives there.
void put(int* a, int i, int v)
{
    a[i] = v;
}

int main()
{
    int guard = 5;
    int row[2] = {1, 2};
    int other = 9;
    put(row, 2, 7);
    return guard + other + row[0];
}
