// Shared ownership: make_shared, a copy that shares the node, and a plain pointer from get().
#include <memory>

struct Node { int val; Node* next; };

int main()
{
    std::shared_ptr<Node> a = std::make_shared<Node>(Node{4, nullptr});
    std::shared_ptr<Node> b = a;
    b->val = 9;
    Node* raw = a.get();
    raw->val += 1;
    long owners = a.use_count();
    b.reset();
    return a->val + static_cast<int>(owners) - 12;
}
