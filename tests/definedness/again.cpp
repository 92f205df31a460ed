// A routine called twice: its second call's frame lies where its first's did, and holds what that left,
// so that each of its stores stores the value already there.
#include <cstring>

struct Node {
    int value;
    Node* next;
};

int fill()
{
    int cells[4];
    for (int k = 0; k < 4; ++k) cells[k] = 0;
    char word[8];
    std::strcpy(word, "kot");
    Node node;
    node.next = nullptr;
    int count;
    count = 0;
    return cells[3] + word[3] + count + (node.next == nullptr ? 0 : 1);
}

int main()
{
    int first = fill();
    int second = fill();
    return first + second;
}
