// palnote-cli: memo files from the command line, over the same core as the window program.
int main()
{
    return 0;
}
