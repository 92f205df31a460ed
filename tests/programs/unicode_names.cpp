// Names that are not ASCII name variables like any other.
int main()
{
    int ünï = 1;
    int größe = ünï + 1;
    ünï = größe * 3;
    ++größe;
    return ünï + größe == 9 ? 0 : 1;
}
