/*
 * Maps resource names to files below one process-wide folder and reads them whole into memory.
 * Load and ShippedFilePath put each name through IsSafeName before joining it to Folder(), so a
 * separator or ".." yields no result. Folder returns a copy made under g_Mutex, so file reads run
 * without the lock.
 */
#include "platform/engine/BuiltinResources.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/packages/ContentNames.h"

namespace Engine::BuiltinResources {

namespace {
std::mutex g_Mutex;
std::string g_Folder;  // empty: the default

std::string DefaultFolder() {
    std::string exe(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size());
    // readlink cuts a long path silently, so a result that fills the buffer counts as cut. The
    // fallback is relative to the working directory.
    if (length <= 0 || static_cast<size_t>(length) >= exe.size()) return "builtin";
    exe.resize(static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    // "/opt/app/player" gives "/opt/app/builtin".
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/builtin";
}
}  // namespace

void SetFolder(std::string path) {
    std::lock_guard lock(g_Mutex);
    g_Folder = std::move(path);
}

std::string Folder() {
    {
        std::lock_guard lock(g_Mutex);
        if (!g_Folder.empty()) return g_Folder;
    }
    static const std::string defaultFolder = DefaultFolder();
    return defaultFolder;
}

bool IsSafeName(std::string_view name) {
    // ".." is refused even inside a name: "a..b" fails, "a.b" passes.
    if (name.empty() || name.size() > 255 || name == "." || name.find("..") != std::string_view::npos)
        return false;
    for (char c : name) {
        // Unsigned, so that bytes from 0x80 up (UTF-8 text) do not turn negative and count as
        // control characters.
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> Load(std::string_view name) {
    if (!IsSafeName(name)) return std::nullopt;
    int fd = open((Folder() + "/" + std::string(name)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes;
    struct stat info {};
    // open also succeeds on a directory, so the type is checked on the descriptor.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.emplace();
        // Only a hint: the loop reads to end of file. An empty file gives an empty vector, not
        // none.
        bytes->reserve(static_cast<size_t>(info.st_size));
        uint8_t buffer[65536];
        while (true) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                // Drops what was read so far, so a caller does not mistake part of a file for the
                // whole.
                bytes.reset();
                break;
            }
            bytes->insert(bytes->end(), buffer, buffer + got);
        }
    }
    close(fd);
    return bytes;
}

std::optional<std::string> ShippedFilePath(std::string_view packageName, std::string_view fileName) {
    if (!IsSafeName(packageName) || !IsSafeName(fileName)) return std::nullopt;
    return Folder() + "/" + std::string(Content::RootFolderName) + "/" + std::string(packageName) + "/" +
           std::string(fileName);
}

}  // namespace Engine::BuiltinResources
