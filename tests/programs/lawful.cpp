// No undefined behaviour, though a line does not name what it changes, or names what it does not read: writes
// through this, a pointer and a reference parameter, a range-for's reference, push_back and a pointer into a
// struct's array; reads that are none: scanf's &n, a string literal's words, declarations and a for's commas.
#include <cstdio>
#include <vector>

struct Counter {
    int count = 0;
    void add(int amount)
    {
        count += amount;
    }
};

struct Card {
    int marks[3];
    int id;
};

void bump(int* best)
{
    *best += 1;
}

void twice(int (&values)[3])
{
    for (int& item : values)
        item *= 2;
}

void grow(std::vector<int>& items)
{
    items.push_back(7);
}

int main()
{
    Counter tally;
    tally.add(3);
    int acc = 0;
    bump(&acc);
    int cells[3] = {1, 2, 3};
    twice(cells);
    std::vector<int> v = {1, 2};
    grow(v);
    Card card = {{1, 2, 3}, 9};
    int* mark = &card.marks[1];
    *mark = 12;
    for (int& each : card.marks)
        each += 1;
    int n;
    if (std::scanf("%d", &n) != 1)
        n = 0;
    std::printf("Enter the size\n");
    int size = 3, temp;
    int i, j, last = 4;
    for (i = 0, j = last - 1; i < j; ++i, --j) {
        temp = i;
        size += temp;
    }
    int total = tally.count + acc + cells[2] + v[2] + card.marks[1] + n + size;
    return total == 39 ? 0 : 1;
}
