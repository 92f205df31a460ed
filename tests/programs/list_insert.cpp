// A singly linked list: nodes pushed at the front, one inserted after another, one taken out.
struct Node { int val; Node* next; };

int main()
{
    Node* head = nullptr;
    head = new Node{30, head};
    head = new Node{10, head};
    Node* cur = head;
    cur->next = new Node{20, cur->next};
    cur = cur->next;
    head->next->val = 25;
    Node* gone = cur->next;
    cur->next = gone->next;
    delete gone;
    int sum = 0;
    for (Node* p = head; p != nullptr; p = p->next)
        sum += p->val;
    while (head != nullptr) {
        Node* next = head->next;
        delete head;
        head = next;
    }
    return sum - 35;
}
