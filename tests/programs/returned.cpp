// Routines that return a value of each kind, stepped into: each call's result at the step that returns.
struct Point { int x; int y; };
struct Mixed { double weight; int count; };
// With a 4-byte int this takes 20 bytes, more than x86-64 System V returns in registers, so it
// comes back through memory.
struct Big { int a[5]; };

int sum(int a, int b)
{
    return a + b;
}

bool even(int n)
{
    return n % 2 == 0;
}

double half(int n)
{
    return n / 2.0;
}

Point make(int x, int y)
{
    Point p = {x, y};
    return p;
}

Mixed mix(int count)
{
    Mixed m = {1.5, count};
    return m;
}

Big big(int v)
{
    Big b = {{v, v, v, v, v}};
    return b;
}

const int* second(const int* tab)
{
    return tab + 1;
}

int* gone()
{
    int here = 4;
    int* p = &here;
    return p;
}

int fact(int n)
{
    if (n <= 1) {
        return 1;
    }
    // The product waits for the inner call: fact(1) gives 1, fact(2) gives 2, fact(3) gives 6.
    return n * fact(n - 1);
}

int main()
{
    int tab[3] = {1, 2, 3};
    int s = sum(2, 4);
    bool e = even(s);
    double h = half(s);
    Point pt = make(1, -3);
    Mixed m = mix(2);
    Big b = big(7);
    const int* p = second(tab);
    int* q = gone();
    int f = fact(3);
    // The terms 6, 1, 3, 1, 1, 7, 2, 1 and 6 add up to 28, so the status is 0; q is only compared
    // with null, never read through.
    return s + (e ? 1 : 0) + static_cast<int>(h) + pt.x + static_cast<int>(m.weight) + b.a[0] + *p + (q != nullptr ? 1 : 0) + f - 28;
}
