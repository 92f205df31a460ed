// A program that replaces itself: its first exec fails and it goes on; its second runs another program.
#include <unistd.h>

int main()
{
    char* missing[] = {const_cast<char*>("/nonexistent/program"), nullptr};
    int failed = execv(missing[0], missing);
    char* other[] = {const_cast<char*>("/bin/true"), const_cast<char*>("from the walk"), nullptr};
    execv(other[0], other);
    return failed;
}
