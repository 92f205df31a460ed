// A two-dimensional array on the heap: an array of rows, each row an array of its own.
#include <cstddef>

int main()
{
    std::size_t rows = 2;
    std::size_t cols = 3;
    int** m = new int*[rows];
    for (std::size_t i = 0; i < rows; i++)
        m[i] = new int[cols]();
    m[1][2] = 7;
    *m[0] = 4;
    int* q = &m[1][2];
    *q += 1;
    int first = *m[1];
    for (std::size_t i = 0; i < rows; i++)
        delete[] m[i];
    delete[] m;
    return first + static_cast<int>(0 * cols);
}
