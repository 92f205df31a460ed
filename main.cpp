// Arrays, pointers and integer arithmetic, meant to be watched in a debugger:
// the program prints nothing, and every step of main is one source line.

// A cursor standing before the table can only be held as an address: pointer
// arithmetic that leaves an array is undefined, while a pointer's conversion
// to an integer and back is implementation-defined and keeps every bit.
using address = decltype(sizeof 0);
static_assert(sizeof(address) == sizeof(int*), "an address must fit in the size type");

void foo(int* tab, int n)
{
    for (int i = 0; i < n; ++i) {
        tab[i] = static_cast<int>(static_cast<unsigned>(tab[i]) * 3U); // wraps modulo 2^32 instead of overflowing
    }
}

int main()
{
    int tab[6] = {1, -3, 2, 2, 9, 8};
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr): position -2 is only an address
    int* wsk = reinterpret_cast<int*>(reinterpret_cast<address>(tab) - 2 * sizeof *tab);
    foo(tab, 3);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr): back into the table from an address
    wsk = reinterpret_cast<int*>(reinterpret_cast<address>(wsk) + 4 * sizeof *wsk); int b = *wsk;
    int c = b + 2;
    int d = b ^ c;
    --wsk; int e = *(wsk + 2);
    d <<= 3; c /= 3; e = d + c;
    b += 8; c = d - b;
    b = *wsk + e;
    return 0;
}
