// Structs: one and a pointer to it and into it, an array of them, a reference, a pointer to a pointer, globals.
struct Point { int x; int y; };
struct Item { int qty; Point at; };
int total = 5;

int bump()
{
    static int calls = 0;
    calls = calls + 1;
    return calls;
}

int main()
{
    Point pt = {1, -3};
    Point* p = &pt;
    int* py = &pt.y;
    Item items[2] = {{2, {0, 0}}, {4, {1, 1}}};
    Item* second = items + 1;
    int& r = items[1].qty;
    int* wsk = &pt.x;
    int** pp = &wsk;
    **pp = 7;
    p->y = 9;
    r = 6;
    int x;
    x = bump() + total;
    return x + pt.x + second->qty + *py - 28;
}
