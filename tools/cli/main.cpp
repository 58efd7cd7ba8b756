// vgfexp: the command-line host of the exporter module.
#include <iostream>
#include <new>

#include "Cli.h"
#include "Host.h"

int main(int argc, char** argv) {
    // Running out of memory anywhere ends as a message, not as a crash.
    try {
        return vgfexpcli::Main(argc, argv, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::cerr << "vgfexp: " << vgfexpcli::kOutOfMemory << std::endl;
        return vgfexpcli::kBadInput;
    }
}
