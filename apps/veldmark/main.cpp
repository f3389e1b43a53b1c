// The player. For now it only shows that the framework core is in place;
// the launcher road replaces this.
#include <cstdio>

#include "framework/core/Utility.h"

int main() {
    std::puts(Korvane::Utility::Text::Format("Veldmark client core: {0} subsystems, framework core {1}.", 6, "ready")
                  .c_str());
    return 0;
}
