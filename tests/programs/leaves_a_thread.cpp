// A child that ends its first thread and lives on in another: /proc shows the process as a zombie.
#include <pthread.h>
#include <unistd.h>

namespace {
void* waits(void* /*nothing*/)
{
    pause();
    return nullptr;
}
}  // namespace

int main()
{
    int a = 1;
    if (fork() == 0) {
        pthread_t other;
        pthread_create(&other, nullptr, waits, nullptr);
        pthread_exit(nullptr);
    }
    int b = a + 1; usleep(300000); // the child runs a while before main returns, long enough to be seen
    return b;
}
