/* A C file of a learner's: names in an array of structs, one read from the input. */
#include <stdio.h>
#include <string.h>

typedef struct { char name[8]; int age; } Person;

int main(void)
{
    Person people[3];
    char line[16];
    if (!fgets(line, sizeof line, stdin))
        return 1;
    line[strcspn(line, "\n")] = '\0';
    strcpy(people[0].name, line);
    people[0].age = 20;
    strcpy(people[2].name, "Ola");
    printf("%s %d\n", people[0].name, people[0].age);
    return 0;
}
