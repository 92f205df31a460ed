// A vector of structs: empty, then grown by push_back, which moves its buffer.
#include <vector>

struct Point { int x; int y; };

int main()
{
    std::vector<Point> pts;
    pts.push_back({1, 2});
    Point* first = &pts[0];
    pts.push_back({3, 4});
    pts[1].x = 30;
    first = &pts[0];
    first->y = 20;
    int sum = pts[0].y + pts[1].x;
    return sum - 50;
}
