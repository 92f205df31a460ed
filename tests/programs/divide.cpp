// A division by zero: the processor stops the program with SIGFPE.
int divide(int a, int b)
{
    return a / b;
}

int main()
{
    int a = 7;
    int b = 0;
    int q = divide(a, b);
    return q;
}
