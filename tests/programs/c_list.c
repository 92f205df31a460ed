/* A C file: a list of structs made by malloc, walked and freed. */
#include <stdlib.h>

struct node {
    int value;
    struct node* next;
};

int main(void)
{
    struct node* head = malloc(sizeof(struct node));
    head->value = 1;
    head->next = malloc(sizeof(struct node));
    head->next->value = 2;
    head->next->next = NULL;
    struct node* second = head->next;
    int total = head->value + second->value;
    free(second);
    head->next = NULL;
    free(head);
    return total - 3;
}
