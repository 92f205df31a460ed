// main returns a status of its own.
int main()
{
    int status = 3;
    return status;
}
