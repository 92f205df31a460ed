// Nodes that live on the stack: a local array of them, linked, and a local node after them.
struct Node { int val; Node* next; };

int main()
{
    Node pool[3] = {{1, nullptr}, {2, nullptr}, {3, nullptr}};
    pool[0].next = &pool[1];
    pool[1].next = &pool[2];
    Node extra = {4, nullptr};
    pool[2].next = &extra;
    Node* p = &pool[0];
    p = p->next->next;
    int v = p->next->val;
    return v - 4;
}
