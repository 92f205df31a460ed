// A doubly linked list: nodes added at the tail, the middle one taken out, both ways.
struct Node { int val; Node* prev; Node* next; };

int main()
{
    Node* head = new Node{1, nullptr, nullptr};
    Node* tail = head;
    tail->next = new Node{2, tail, nullptr};
    tail = tail->next;
    tail->next = new Node{3, tail, nullptr};
    tail = tail->next;
    Node* mid = head->next;
    mid->prev->next = mid->next;
    mid->next->prev = mid->prev;
    delete mid;
    int back = tail->prev->val;
    delete head;
    delete tail;
    return back - 1;
}
