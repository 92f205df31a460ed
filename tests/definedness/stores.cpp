// Stores of the value that happens to be there already, of the fill itself, and a loop's one-line stores.
struct Point {
    int x;
    int y;
};

int main()
{
    int a[4];
    for (int i = 0; i < 4; ++i) a[i] = 0;
    int m[2][2];
    m[0][0] = 0;
    m[1][1] = m[0][0];
    int again = 0;
    again = 0;
    char c;
    c = -2;
    unsigned char u;
    u = 0xAA;
    Point p;
    p.y = 0;
    bool done;
    done = false;
    return a[3] + m[1][1] + again + c + u + p.y + done;
}
