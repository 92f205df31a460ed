// A vector that grows: each push_back past its capacity moves the elements to a larger buffer.
#include <cstdio>
#include <vector>

int main()
{
    std::vector<int> v;
    v.reserve(2);
    for (int k = 1; k <= 5; k++)
        v.push_back(k * k);
    int* first = v.data();
    v.pop_back();
    std::printf("%d of %d\n", static_cast<int>(v.size()), static_cast<int>(v.capacity()));
    return *first == 1 ? 0 : 1;
}
