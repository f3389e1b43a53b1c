// vlist: prints, builds and inspects version-list files.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "apps/vlist/VlistTool.h"

int main(int argc, char** argv) {
    const int code = Vlist::RunVlist(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    // Some file systems report a failed write only when the file is closed.
    // A standard output that was never open has nothing to report.
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    if ((!flushed || (::close(STDOUT_FILENO) != 0 && errno != EBADF)) && code == Vlist::ExitSuccess) {
        std::fprintf(stderr, "vlist: cannot write the output: %s\n", std::strerror(errno));
        return Vlist::ExitFailure;
    }
    return code;
}
