/*
 * Runs the vlist commands: dump and get read a list file, build writes one from JSON, and a
 * failure ends as a message on the error stream and an exit code. Dump goes from the header's kind
 * to that kind's serializer and prints the records it returns. Build goes the other way, from
 * ParseJson and CheckWritable to a serializer that fills a memory stream, and touches the output
 * file only once those bytes are complete. OnFile wraps the work on a file and turns what it
 * throws into a FileError with path and exit code, which RunVlist prints. Build also sets a file
 * key in the serializer class, shared state that FileKeyScope resets.
 */
#include "apps/vlist/VlistTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>

#include "apps/vlist/VersionListJson.h"
#include "framework/core/KorvaneException.h"
#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/ResourceMode.h"

namespace Vlist {

using namespace Korvane::Resource;
using Builtin = BuiltinVersionListSerializer;

namespace {

constexpr const char* Usage =
    "usage: vlist dump FILE\n"
    "       vlist build JSON OUT [--kind KVP|KVU|KVR|KVW] [--version 0|1] [--key HEX]\n"
    "       vlist get FILE\n"
    "       vlist --help\n"
    "dump prints a version list as JSON; build writes the list that such a JSON holds (the\n"
    "kind, format version and file key of a dump unless given); get prints the internal\n"
    "resource version of an updatable (KVU) list.\n"
    "exit status: 0 done, 1 a file cannot be read or written, 2 a bad command line or JSON\n";

struct UsageError {
    std::string message;
};

// A failure of one file's work, with the exit status it ends in. The message
// names the file unless it already does.
struct FileError {
    int code;
    std::string message;
};

// Looks for the path in single quotes, the form the stream errors use: "Cannot open file 'a.dat':
// ..." passes unchanged, while "Header is invalid." becomes "a.dat: Header is invalid.".
[[noreturn]] void FailOn(const std::string& path, int code, const std::string& message) {
    if (message.find("'" + path + "'") != std::string::npos) throw FileError{code, message};
    throw FileError{code, path + ": " + message};
}

// Runs `work` on `path`, turning what it throws into a FileError.
template <class Work>
auto OnFile(const std::string& path, int code, Work work) {
    try {
        return work();
    } catch (const FileError&) {
        throw;
    } catch (const JsonError& e) {
        // Bad JSON ends in ExitUsage whatever code the caller passed. JsonError is a
        // std::runtime_error, so this handler has to stand before the one for std::exception,
        // which would use the caller's code.
        FailOn(path, ExitUsage, e.what());
    } catch (const Korvane::KorvaneException& e) {
        FailOn(path, code, e.Message());
    } catch (const std::bad_alloc&) {
        FailOn(path, ExitFailure, "out of memory");
    } catch (const std::exception& e) {
        FailOn(path, code, e.what());
    }
}

// Every kind's serializer, with the writers and readers of both versions.
struct Serializers : AllVersionListSerializers {
    // The two local kinds share one record type, so the type alone cannot pick the serializer.
    // Whatever is not ReadOnly gets ReadWrite; callers must have dealt with Package and Updatable
    // before.
    Korvane::KorvaneSerializer<LocalVersionList>& Local(ListKind kind) {
        if (kind == ListKind::ReadOnly) return ReadOnly;
        return ReadWrite;
    }
};

std::vector<uint8_t> ReadAll(Engine::IO::Stream& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.Length()));
    // Cuts the buffer to what was delivered, so a file that shrinks between the two calls leaves
    // no tail of zeros.
    bytes.resize(stream.Read(bytes));
    return bytes;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    Engine::IO::FileStream stream(path, Engine::IO::FileMode::Open);
    return ReadAll(stream);
}

[[noreturn]] void FailWriting(const std::string& path, int error) {
    throw Engine::IO::IOException("Cannot write '" + path + "': " + std::strerror(error));
}

// A target that is no regular file (a FIFO, a terminal, /dev/stdout) is
// written as it is, in order.
void WriteInPlace(const std::string& path, std::span<const uint8_t> bytes) {
    // Neither O_CREAT nor O_TRUNC: the target was found to exist. O_NOCTTY keeps a terminal opened
    // here from becoming the controlling terminal of the process.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) FailWriting(path, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close() may overwrite errno.
            const int error = errno;
            ::close(fd);
            FailWriting(path, error);
        }
        // A pipe or terminal may take fewer bytes than offered; the loop goes on from the first
        // byte not yet taken.
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) FailWriting(path, errno);
}

// A regular file (or one that does not exist yet) is replaced whole, through
// the links that point to it; anything else is written in place.
void WriteOutput(const std::string& path, std::span<const uint8_t> bytes) {
    struct stat info {};
    // stat() follows links, so a link to a device counts as the device. When it fails, as for a
    // new file, the replacing path below runs and reports what is wrong.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        WriteInPlace(path, bytes);
        return;
    }
    Engine::IO::WriteFileReplacing(path, [&](Engine::IO::Stream& stream) {
        stream.Write(bytes);
        return true;
    });
}

std::string ReadTextFile(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The kind a list file's header names; the stream stays at its start.
ListKind ReadHeader(Engine::IO::FileStream& file) {
    std::array<uint8_t, 3> header{};
    const size_t headerSize = file.Read(header);
    // A file of fewer than three bytes gives a shorter view, not one padded with zeros.
    const auto kind =
        ParseListKind(std::string_view(reinterpret_cast<const char*>(header.data()), headerSize));
    if (!kind) throw Korvane::KorvaneException("Header is invalid.");
    // Dump counts its offsets from the first header byte and the serializers read the header
    // themselves, so the stream must go back to the start.
    file.Position(0);
    return *kind;
}

int Dump(const std::string& path, std::ostream& out) {
    Engine::IO::FileStream file(path, Engine::IO::FileMode::Open);
    // The header first: a file that is no list is never read whole.
    const ListKind kind = ReadHeader(file);
    const std::vector<uint8_t> bytes = ReadAll(file);
    file.Close();
    Serializers serializers;
    // The stream only views `bytes`, which therefore has to outlive it.
    Engine::IO::MemoryStream stream{std::span<const uint8_t>(bytes)};
    AnyVersionList list;
    switch (kind) {
        case ListKind::Package:
            list = serializers.Package.Deserialize(stream);
            break;
        case ListKind::Updatable:
            list = serializers.Updatable.Deserialize(stream);
            break;
        default:
            list = serializers.Local(kind).Deserialize(stream);
            break;
    }
    // A body was read, so the version byte and the key are there.
    const FileKey key = {bytes[4], bytes[5], bytes[6], bytes[7]};
    // Offsets count from the start of the file: 0 to 2 are the header, 3 is the format version and
    // 4 to 7 are the file key. Printing comes after the whole list was read, so a list that fails
    // to deserialize prints nothing.
    out << DumpJson(kind, bytes[3], key, list);
    return ExitSuccess;
}

int Get(const std::string& path, std::ostream& out) {
    Serializers serializers;
    Engine::IO::FileStream stream(path, Engine::IO::FileMode::Open);
    if (const ListKind kind = ReadHeader(stream); kind != ListKind::Updatable) {
        throw Korvane::KorvaneException("a " + std::string(ListKindName(kind)) +
                                        " list has no single-value read; get reads updatable (KVU) lists.");
    }
    std::any value;
    // Works on the open file directly; unlike Dump, no copy of the whole file is made first.
    if (!serializers.Updatable.TryGetValue(stream, "InternalResourceVersion", value)) {
        throw Korvane::KorvaneException(
            "holds no internal resource version (no updatable list of format version 0 or 1).");
    }
    // The cast needs exactly an int32_t in `value`; another integer type would throw
    // std::bad_any_cast.
    out << std::any_cast<int32_t>(value) << "\n";
    return ExitSuccess;
}

// An empty optional means the option was not given, and Build then falls back to what the JSON
// says.
struct BuildOptions {
    std::string json;
    std::string out;
    std::optional<ListKind> kind;
    std::optional<uint8_t> version;
    std::optional<FileKey> key;
};

BuildOptions ParseBuildOptions(const std::vector<std::string>& args) {
    if (args.size() < 3) throw UsageError{"build needs a JSON file and an output file"};
    BuildOptions options;
    options.json = args[1];
    options.out = args[2];
    // Options come in pairs after the two file names. With "build a.json out --key", i is 3 and i
    // + 1 equals the size 4, so the missing value is reported before it is read. A repeated option
    // overrides the earlier one.
    for (size_t i = 3; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) throw UsageError{"option " + args[i] + " needs a value"};
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--kind") {
            options.kind = ParseListKind(value);
            if (!options.kind) throw UsageError{"--kind must be KVP, KVU, KVR or KVW"};
        } else if (name == "--version") {
            if (value != "0" && value != "1") throw UsageError{"--version must be 0 or 1"};
            options.version = static_cast<uint8_t>(value[0] - '0');
        } else if (name == "--key") {
            options.key = ParseFileKey(value);
            if (!options.key) throw UsageError{"--key must be 8 hex digits"};
        } else {
            throw UsageError{"unknown option " + name};
        }
    }
    return options;
}

// Restores random file keys however the build ends.
struct FileKeyScope {
    // An empty key is passed on too and leaves the random keys in force.
    explicit FileKeyScope(std::optional<FileKey> key) { Builtin::UseFixedFileKey(key); }
    ~FileKeyScope() { Builtin::UseFixedFileKey(std::nullopt); }
};

int Build(const std::vector<std::string>& args) {
    const BuildOptions options = ParseBuildOptions(args);
    // The same JSON path is wrapped twice with different codes: failing to read the file ends in
    // 1, failing to make a list of its text ends in 2.
    const std::string text = OnFile(options.json, ExitFailure, [&] { return ReadTextFile(options.json); });
    const ParsedList parsed = OnFile(options.json, ExitUsage, [&] {
        ParsedList read = ParseJson(text, options.kind);
        if (!options.version && !read.formatVersion)
            throw JsonError("the document names no format version (\"format_version\"); give --version.");
        // Checked against the version that will be written, so --version 1 can refuse a document
        // whose own "format_version" is 0.
        CheckWritable(read.list, options.version ? *options.version : *read.formatVersion);
        return read;
    });
    // The second dereference cannot meet an empty optional: the step above threw if neither source
    // named a version.
    const uint8_t version = options.version ? *options.version : *parsed.formatVersion;
    OnFile(options.out, ExitFailure, [&] {
        // The key of the command line wins over the document's. The scope must last until
        // Serialize has run, and its destructor resets the key even when an exception leaves this
        // block.
        const FileKeyScope key(options.key ? options.key : parsed.fileKey);
        Serializers serializers;
        Engine::IO::MemoryStream stream;
        const bool valid = std::visit(
            [&](const auto& list) {
                using List = std::decay_t<decltype(list)>;
                if constexpr (std::is_same_v<List, PackageVersionList>) {
                    return serializers.Package.Serialize(stream, list, version);
                } else if constexpr (std::is_same_v<List, UpdatableVersionList>) {
                    return serializers.Updatable.Serialize(stream, list, version);
                } else {
                    // Both local kinds arrive as LocalVersionList, so the parsed kind decides
                    // which header and serializer they get.
                    return serializers.Local(parsed.kind).Serialize(stream, list, version);
                }
            },
            parsed.list);
        // Throwing here, before WriteOutput, leaves an existing output file as it was.
        if (!valid)
            throw Korvane::KorvaneException(
                "the list is not valid (\"IsValid\": false); nothing was written.");
        WriteOutput(options.out, stream.TakeBytes());
    });
    return ExitSuccess;
}

int Run(const std::vector<std::string>& args, std::ostream& out) {
    if (args.empty()) throw UsageError{"no command"};
    const std::string& command = args[0];
    if (command == "dump" || command == "get") {
        if (args.size() != 2) throw UsageError{command + " takes one file"};
        const int code = OnFile(args[1], ExitFailure,
                                [&] { return command == "dump" ? Dump(args[1], out) : Get(args[1], out); });
        // What was printed must have arrived: a full disk or a closed output
        // is a failure, not a success.
        errno = 0;
        // errno was cleared just before, so a value found after the flush comes from the flush. If
        // the stream had already failed earlier it may stay 0, and the message then gives no
        // reason.
        out.flush();
        if (!out) {
            const int error = errno;
            throw FileError{ExitFailure, "cannot write the output" +
                                             (error != 0 ? std::string(": ") + std::strerror(error) : "")};
        }
        return code;
    }
    if (command == "build") return Build(args);
    throw UsageError{"unknown command " + command};
}

}  // namespace

// A help flag wins wherever it stands, even after a complete build command. UsageError and
// FileError are plain structs, not std::exceptions, so they need their own handlers. The outer try
// catches a stream that throws while a message is written, which would otherwise end the program
// because of noexcept.
int RunVlist(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) noexcept {
    try {
        try {
            if (std::find_if(args.begin(), args.end(), [](const std::string& arg) {
                    return arg == "--help" || arg == "-h";
                }) != args.end()) {
                out << Usage;
                return ExitSuccess;
            }
            return Run(args, out);
        } catch (const UsageError& e) {
            err << "vlist: " << e.message << "\n" << Usage;
            return ExitUsage;
        } catch (const FileError& e) {
            err << "vlist: " << e.message << "\n";
            return e.code;
        } catch (const std::bad_alloc&) {
            err << "vlist: out of memory\n";
        } catch (const std::exception& e) {
            err << "vlist: " << e.what() << "\n";
        }
    } catch (...) {
        // Writing the message itself failed; the exit code still tells.
    }
    // Reached from the two handlers that return nothing and from the outer one, so unexpected
    // errors end in 1.
    return ExitFailure;
}

}  // namespace Vlist
