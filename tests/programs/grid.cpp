// A two-dimensional array on the stack: a pointer into it, and one to its row.
int main()
{
    int m[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    int* q = &m[1][2];
    *q = 70;
    int (*row)[4] = &m[0];
    (*row)[3] = 40;
    row = row + 1;
    int got = (*row)[2];
    return got - 70;
}
