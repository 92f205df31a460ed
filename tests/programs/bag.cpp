// A struct that owns a heap array through its int* member.
struct Bag { int n; int* arr; };

int main()
{
    Bag b{3, new int[3]{1, 2, 3}};
    b.arr[1] = 5;
    Bag* p = &b;
    p->arr[2] = p->arr[0] + p->arr[1];
    int last = b.arr[b.n - 1];
    delete[] b.arr;
    b.arr = nullptr;
    return last - 6;
}
