// An array far too long for a column an element: the table shows its ends, what each step
// changed, where a pointer stands in it, and how many elements it leaves out.
int main()
{
    int big[100000] = {1, 2, 3};
    int* p = big + 40000;
    big[5] = 7;
    *p = 4;
    big[99999] = 9;
    return big[0] - 1;
}
