// The start-up floor of the companion: a C++ program that prints one line, built
// with the same compiler and flags.
#include <iostream>

int main()
{
    std::cout << "hello, world" << std::endl;
    return 0;
}
