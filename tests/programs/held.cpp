// What only a container the walk does not read holds: a block still reached as main ends, one lost.
#include <list>

int main()
{
    std::list<int*> held;
    held.push_back(new int{3});
    int* gone = new int{4};
    int got = *gone + *held.front();
    gone = nullptr;
    return got - 7 + (gone == nullptr ? 0 : 1);
}
