// A binary search tree: keys inserted by walking down from the root, then a lookup.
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
    root = insert(root, 8);
    root = insert(root, 3);
    root = insert(root, 10);
    root = insert(root, 6);
    root = insert(root, 12);
    Tree* found = root->left->right;
    int depth = found->key;
    delete root->right->right;
    root->right->right = nullptr;
    return depth - 6;
}
