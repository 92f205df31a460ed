// A list kept by a struct of its own: head, tail and size, grown at the tail.
struct Node { int val; Node* next; };
struct List { Node* head; Node* tail; int size; };

void push_back(List& list, int val)
{
    Node* node = new Node{val, nullptr};
    if (list.tail == nullptr)
        list.head = node;
    else
        list.tail->next = node;
    list.tail = node;
    list.size++;
}

int main()
{
    List list = {nullptr, nullptr, 0};
    push_back(list, 5);
    push_back(list, 6);
    push_back(list, 7);
    int second = list.head->next->val;
    Node* gone = list.head;
    list.head = gone->next;
    delete gone;
    list.size--;
    return second + list.size - 8;
}
