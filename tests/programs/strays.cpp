// Reads the language leaves undefined: past an array's end, of a freed block, into a frame that has returned, of a vector's old
// buffer (past the bytes the allocator keeps in a freed block, so that every walk reads the same).
#include <vector>

int* local()
{
    int here = 4;
    int* p = &here;
    return p;
}

int main()
{
    int tab[3] = {1, 2, 3};
    int* wsk = tab + 2;
    int inside = *wsk + wsk[-2];
    int past = *(wsk + 1);
    int before = wsk[-3];
    int* m = new int[6];
    m[4] = 5;
    delete[] m;
    int freed = m[4];
    int* q = local();
    int there = *q;
    std::vector<int> v = {1, 2, 3, 4, 5};
    int* first = v.data();
    v.push_back(6);
    int old = first[4];
    return inside - 4 + (past + before + freed + there + old) * 0;
}
