// A walk long enough to be caught mid-step however busy the machine is: the
// tests that end a walk from outside must see it stepping before they act.
#ifndef PASSES
#define PASSES 1000  // a walk that still ends: some tests see it through
#endif
void twice(int* p)
{
    *p = *p * 2 % 1000;
}

int main()
{
    int n = 1;
    for (int k = 0; k < PASSES; ++k) {
        twice(&n);
    }
    return n < 0 ? 1 : 0;
}
