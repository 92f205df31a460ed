// A list held by unique_ptrs: each node owns the next, made by make_unique.
#include <memory>

struct Node {
    int val;
    std::unique_ptr<Node> next;
};

int main()
{
    std::unique_ptr<Node> head = std::make_unique<Node>();
    head->val = 1;
    head->next = std::make_unique<Node>();
    head->next->val = 2;
    Node* second = head->next.get();
    second->val += 10;
    int sum = head->val + second->val;
    head->next.reset();
    return sum - 13;
}
