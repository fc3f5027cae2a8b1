// null_program: a process that starts and exits and does nothing in between, built and
// linked as the tools are: what starting any of them costs.
int main() {}
