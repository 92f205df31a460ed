// A vector of pointers to heap nodes, each linked to the one before.
#include <vector>

struct Node { int val; Node* next; };

int main()
{
    std::vector<Node*> nodes;
    nodes.push_back(new Node{1, nullptr});
    nodes.push_back(new Node{2, nodes[0]});
    nodes[0]->val = 10;
    int sum = nodes[1]->val + nodes[1]->next->val;
    for (std::size_t k = 0; k < nodes.size(); k++)
        delete nodes[k];
    return sum - 12;
}
