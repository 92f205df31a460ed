// A list whose last node points back to its second: a cycle, found by two cursors.
struct Node { int val; Node* next; };

int main()
{
    Node* c = new Node{3, nullptr};
    Node* b = new Node{2, c};
    Node* a = new Node{1, b};
    c->next = b;
    Node* slow = a;
    Node* fast = a;
    slow = slow->next;
    fast = fast->next->next;
    slow = slow->next;
    fast = fast->next->next;
    bool loops = slow == fast;
    c->next = nullptr;
    delete a;
    delete b;
    delete c;
    return loops ? 0 : 1;
}
