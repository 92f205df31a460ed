// Insertion into a sorted list through a pointer to a pointer: to the head, or to a node's next.
struct Node { int val; Node* next; };

int main()
{
    Node* last = new Node{5, nullptr};
    Node* head = new Node{1, last};
    int val = 3;
    Node** pp = &head;
    while (*pp != nullptr && (*pp)->val < val)
        pp = &(*pp)->next;
    *pp = new Node{val, *pp};
    Node** first = &head;
    int middle = (*first)->next->val;
    return middle - 3;
}
