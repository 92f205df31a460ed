// What the program starts with: the signals it blocks and ignores, as /proc tells, written by its first line.
#include <cstdio>
#include <cstring>

int main()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status != nullptr && std::fgets(line, static_cast<int>(sizeof line), status) != nullptr) {
        if (std::strncmp(line, "SigBlk:", 7) == 0 || std::strncmp(line, "SigIgn:", 7) == 0) std::fputs(line, stdout);
    }
    return status != nullptr ? std::fclose(status) : 1;
}
