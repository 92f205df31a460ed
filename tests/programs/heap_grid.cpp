// A two-dimensional array on the heap: rows of three, in one block, filled row by row.
int main()
{
    int (*grid)[3] = new int[2][3];
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            grid[r][c] = r * 3 + c;
    int* corner = &grid[1][2];
    int last = *corner;
    delete[] grid;
    return last == 5 ? 0 : 1;
}
