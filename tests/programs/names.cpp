// An array of C strings, and a pointer moved from one to another.
int main()
{
    const char* names[] = {"Bartek", "Ola", "Ewa"};
    const char* s = names[1];
    s = "kot";
    names[2] = s;
    const char* t = names[0] + 2;
    char c = *t;
    return c - 'r';
}
