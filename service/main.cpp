/*
 * Installs the terminate handler, then leaves everything to RunMain with the standard streams.
 */
#include <exception>
#include <iostream>

#include "Cli.h"

int main(int argc, char** argv) {
    std::set_terminate(Mirdeva::OnTerminate);
    return Mirdeva::RunMain(argc, argv, std::cin, std::cout, std::cerr);
}
