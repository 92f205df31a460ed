// A shared_ptr given a new object keeps its count of owners in a block of its own; make_shared's is one
// block with the object.
#include <memory>

int main()
{
    std::shared_ptr<int> s(new int(5));
    {
        auto u = s;
        *u = 6;
    }
    auto t = std::make_shared<int>(7);
    s.reset();
    return *t - 7;
}
