// A two-dimensional array on the heap: an array of rows, each row an array of its own.
int main()
{
    int rows = 2;
    int cols = 3;
    int** m = new int*[rows];
    for (int i = 0; i < rows; i++)
        m[i] = new int[cols]();
    m[1][2] = 7;
    *m[0] = 4;
    int* q = &m[1][2];
    *q += 1;
    int first = *m[1];
    for (int i = 0; i < rows; i++)
        delete[] m[i];
    delete[] m;
    return first + 0 * cols;
}
