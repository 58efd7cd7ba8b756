// vgfexp: the command-line host of the exporter module.
#include <iostream>

#include "Cli.h"

int main(int argc, char** argv) {
    return vgfexpcli::Main(argc, argv, std::cout, std::cerr);
}
