// A program that reads data.txt and writes result.txt in its working folder, as an exercise on
// files does.
#include <fstream>

int main()
{
    std::ifstream in("data.txt");
    int a = 0;
    int b = 0;
    in >> a >> b;
    std::ofstream out("result.txt");
    out << a + b << '\n';
    return a + b;
}
