// vlist: prints, builds and inspects version-list files.
#include <iostream>

#include "apps/vlist/VlistTool.h"

int main(int argc, char** argv) {
    return Vlist::RunVlist(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
