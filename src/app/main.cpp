#include <iostream>

#include "cli.h"

int main(int argc, char** argv) { return nitro::app::run(argc, argv, std::cout, std::cerr); }
