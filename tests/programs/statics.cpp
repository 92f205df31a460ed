// A routine's static local, read by its own name, counting the nodes it made.
struct Node { int val; Node* next; };

Node* make(int val, Node* next)
{
    static int made = 0;
    made++;
    return new Node{val, next};
}

int main()
{
    Node* list = make(2, nullptr);
    list = make(1, list);
    int count = list->val + list->next->val;
    delete list->next;
    delete list;
    return count - 3;
}
