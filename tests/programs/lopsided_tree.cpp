// A binary search tree whose inner nodes each have a left child only: left children stand left of their parents.
struct Tree { int key; Tree* left; Tree* right; };

Tree* insert(Tree* root, int key)
{
    Tree** at = &root;
    while (*at != nullptr)
        at = key < (*at)->key ? &(*at)->left : &(*at)->right;
    *at = new Tree{key, nullptr, nullptr};
    return root;
}

int main()
{
    Tree* root = nullptr;
    int keys[] = {5, 3, 8, 1, 7};
    for (int key : keys)
        root = insert(root, key);
    Tree* least = root->left->left;
    return least->key - 1;
}
