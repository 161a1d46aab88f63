// Entry of the desktop program; the command line and start-up arrive with the shell.
int main() { return 0; }
