// Objects of millions of elements: a heap block, a global and a local array. The walk reads what
// each step changed of them and keeps a few elements of each (its ends, what the step changed,
// where a pointer stands, what a routine's next line reaches), and says in one line what it left out.
int counts[4000000];

void poke(int* at, int i)
{
    at[i] = 8;
}

int main()
{
    int* block = new int[3000000];
    int local[1000000];
    block[0] = 1;
    counts[2500000] = 7;
    int* p = block + 1500000;
    *p = 5;
    local[3] = 4;
    for (int i = 0; i < 5000; ++i) local[i] = i + 10;
    block[2999999] = 9;
    counts[3999999] = -1;
    poke(counts, 3000000);
    delete[] block;
    return local[3] - 13;
}
