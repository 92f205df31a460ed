/*
 * Exits 0 when puts succeeds and 1 when it returns a negative value.
 */
#include <cstdio>
int main() { return std::puts("") < 0; }
