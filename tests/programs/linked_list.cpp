// A linked list: nodes put in at its front and in its middle, one taken out and deleted, then the rest.
struct Node { int value; Node* next; };

int main()
{
    Node* head = nullptr;
    for (int k = 4; k >= 1; k--) {
        Node* fresh = new Node{k * 10, head};
        head = fresh;
    }
    Node* middle = new Node{15, head->next};
    head->next = middle;
    Node* gone = middle->next;
    middle->next = gone->next;
    delete gone;
    gone = nullptr;
    int sum = 0;
    for (Node* at = head; at != nullptr; at = at->next)
        sum += at->value;
    while (head != nullptr) {
        Node* rest = head->next;
        delete head;
        head = rest;
    }
    bool right = sum == 95;
    int status = right ? 0 : 1;
    return status;
}
