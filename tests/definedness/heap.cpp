// The heap: malloc's and new's blocks unset, calloc's zeros set, what realloc keeps and what it adds (grown
// where the block lies, and moved), and nodes a routine fills.
#include <cstdlib>
#include <cstring>

struct Node {
    int value;
    Node* next;
};

Node* build(int count)
{
    Node* head = nullptr;
    for (int k = 0; k < count; ++k) {
        Node* node = new Node;
        node->value = 0;
        node->next = head;
        head = node;
    }
    return head;
}

int main()
{
    int* block = static_cast<int*>(std::malloc(4 * sizeof(int)));
    std::memset(block, 0, 2 * sizeof(int));
    int* zeros = static_cast<int*>(std::calloc(3, sizeof(int)));
    int* moved = static_cast<int*>(std::malloc(2 * sizeof(int)));
    moved[1] = 0;
    int* fence = static_cast<int*>(std::malloc(sizeof(int)));
    moved = static_cast<int*>(std::realloc(moved, 64 * sizeof(int)));
    moved[63] = 0;
    int* grown = static_cast<int*>(std::malloc(2 * sizeof(int)));
    grown[0] = 0;
    grown = static_cast<int*>(std::realloc(grown, 6 * sizeof(int)));
    grown[4] = 0;
    Node* one = new Node;
    one->next = nullptr;
    Node* list = build(2);
    int total = block[0] + zeros[2] + moved[63] + grown[4] + list->value;
    std::free(block);
    std::free(zeros);
    std::free(moved);
    std::free(fence);
    std::free(grown);
    delete one;
    delete list->next;
    delete list;
    return total;
}
