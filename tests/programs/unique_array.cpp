// A unique_ptr to an array: made by make_unique, written through, given up.
#include <memory>

int main()
{
    std::unique_ptr<int[]> arr = std::make_unique<int[]>(4);
    arr[1] = 7;
    arr[3] = arr[1] * 2;
    int* raw = arr.get();
    raw[0] = 1;
    int sum = arr[0] + arr[1] + arr[3];
    arr.reset();
    return sum - 22;
}
