// A class with member functions that keeps its items in a heap array it grows.
#include <cstddef>

class Stack {
public:
    void push(int x)
    {
        if (size == room) {
            int* bigger = new int[room * 2]();
            for (std::size_t k = 0; k < size; k++)
                bigger[k] = data[k];
            delete[] data;
            data = bigger;
            room *= 2;
        }
        data[size++] = x;
    }
    int pop() { return data[--size]; }
    int top() const { return data[size - 1]; }
    int* data = new int[2]();
    std::size_t size = 0;
    std::size_t room = 2;
};

int main()
{
    Stack s;
    s.push(4);
    s.push(5);
    s.push(6);
    int got = s.pop();
    int now = s.top();
    delete[] s.data;
    return got + now - 11;
}
