// A program that signals its parent, which under a debugger is the debugger: how (0 kill, 1 syscall,
// 2 sigqueue) and the signal's number, read from its input.
#include <csignal>
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

int main()
{
    int how = 0;
    int sig = 0;
    int got = std::scanf("%d %d", &how, &sig);
    long sent = how == 0 ? kill(getppid(), sig) : how == 1 ? syscall(SYS_kill, getppid(), sig) : sigqueue(getppid(), sig, sigval{});
    return got + static_cast<int>(sent);
}
