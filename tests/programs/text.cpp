// Text and containers: a char array and a pointer into it, a literal, a string, a vector and its buffer, an array.
#include <array>
#include <string>
#include <vector>

int main()
{
    char word[4] = "kot";
    char* letter = word + 1;
    const char* animal = "pies";
    std::string name = "ala";
    std::vector<int> v = {1, 2, 3};
    int* first = v.data();
    v.push_back(4);
    std::array<int, 3> a = {7, 8, 9};
    return word[0] + *letter + animal[0] + name[0] + v[3] + a[1] + (first == nullptr ? 1 : 0) - 439;
}
