// veldmark-content: builds the content packages and the built-in resources.
#include <iostream>

#include "apps/veldmark-content/ContentTool.h"

int main(int argc, char** argv) {
    return ContentBuild::RunContentTool(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                        std::cerr);
}
