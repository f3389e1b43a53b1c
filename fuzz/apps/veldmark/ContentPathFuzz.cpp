// A request path is outside text: whatever it holds, it names a regular file
// inside the served tree or nothing, never the file beside the tree that a
// link in it points to.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "apps/veldmark/ContentFiles.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
    fs::path root = fs::temp_directory_path() / ("content-path-fuzz-" + std::to_string(getpid()));
    fs::path tree = root / "tree";
    fs::path real;
    Tree() {
        fs::create_directories(tree / "CodeUp/PC/DefaultPackage");
        std::ofstream(tree / "CodeUp/PC/DefaultPackage/package.version") << "v1";
        std::ofstream(root / "secret") << "outside";
        std::error_code ignored;
        fs::create_symlink(root / "secret", tree / "link", ignored);
        fs::create_directory_symlink(root, tree / "up", ignored);
        real = fs::canonical(tree);
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Tree files;
    const auto file =
        ContentFileBelow(files.tree, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!file) return 0;
    if (!fs::is_regular_file(*file)) __builtin_trap();
    const auto relative = file->lexically_relative(files.real);
    if (relative.empty() || *relative.begin() == "..") __builtin_trap();
    return 0;
}
