// C strings: what strcpy, snprintf, memset and memcpy store, terminators too, in arrays and a struct's member.
#include <cstdio>
#include <cstring>

struct Person {
    char name[12];
    int age;
};

int main()
{
    char word[8];
    std::strcpy(word, "kot");
    char line[16];
    std::snprintf(line, sizeof line, "%d", 42);
    char blank[6];
    std::memset(blank, 0, 3);
    Person who;
    std::strcpy(who.name, "Ann");
    who.age = 0;
    char copy[8];
    std::memcpy(copy, word, 4);
    return word[0] + line[0] + blank[0] + who.name[0] + who.age + copy[1];
}
