// A struct with an array member: a name and three marks, filled in through a pointer into them.
struct Scores { char name[4]; int marks[3]; int count; };

int main()
{
    Scores s = {"ola", {0, 0, 0}, 0};
    int* next = s.marks;
    for (int k = 0; k < 3; k++) {
        *next = 4 + k;
        next++;
        s.count++;
    }
    Scores* whole = &s;
    int total = whole->marks[0] + whole->marks[1] + whole->marks[2];
    return total == 15 ? 0 : 1;
}
