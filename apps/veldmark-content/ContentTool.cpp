/*
 * Runs the command line of the content build: keygen writes a new signing key pair, and build
 * turns its arguments into BuildOptions and hands them to Build. RunContentTool picks the command
 * by its first argument. The steps below it report trouble only by throwing, UsageError for a bad
 * command line and mostly BuildError for a failed step, and RunContentTool alone turns these into
 * text and an exit status.
 */
#include "apps/veldmark-content/ContentTool.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "apps/veldmark-content/ContentBuild.h"
#include "platform/packages/Signing.h"

namespace ContentBuild {

namespace {

constexpr const char* Usage =
    "usage: veldmark-content keygen PUBLIC SECRET\n"
    "       veldmark-content build SOURCE OUT --key SECRET [--app-version V] [--sequence N]\n";

// Not derived from std::exception, so RunContentTool needs its own handler for it; that handler
// adds the usage text and returns ExitUsage.
struct UsageError {
    std::string message;
};

// Reads errno, so it must be called before any other call can change that.
std::string SystemError() {
    return std::strerror(errno);
}

// Writes a new file; an existing one is never replaced.
void WriteNewFile(const std::string& path, std::string_view text, mode_t mode) {
    // O_EXCL makes the test for an existing file and the creation one step, so no file can slip in
    // between.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST) throw BuildError(path, "exists already; not replaced");
        throw BuildError(path, "cannot be created: " + SystemError());
    }
    // The umask can take bits away from the mode given to open: with 077, 0644 would become 0600.
    // fchmod sets the exact mode.
    bool ok = ::fchmod(fd, mode) == 0;
    size_t written = 0;
    // write may take only part of the text, so the loop goes on from the bytes already written. An
    // interrupted call is repeated; a result of 0 counts as failure, which keeps the loop from
    // spinning.
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<size_t>(n);
    }
    // Saved here because close and unlink can overwrite errno.
    const std::string reason = SystemError();
    // close stands on the left so that it also runs after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.c_str());
        throw BuildError(path, "cannot be written: " + reason);
    }
}

int Keygen(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 3) throw UsageError{"keygen needs a public and a secret key file"};
    const std::string& publicFile = args[1];
    const std::string& secretFile = args[2];
    if (publicFile == secretFile) throw UsageError{"the two key files must differ"};
    // Checked before anything is written, so a taken public name leaves no secret file behind.
    // symlink_status does not follow links, so a dangling link counts as existing too.
    if (std::filesystem::exists(std::filesystem::symlink_status(publicFile)))
        throw BuildError(publicFile, "exists already; not replaced");
    Signing::KeyPair pair = Signing::GenerateKeyPair();
    std::string secretText = Signing::ToHex(pair.secretKey) + "\n";
    // The secret goes first; if the public file then fails, the secret file is removed again, so a
    // failed run leaves no half pair.
    WriteNewFile(secretFile, secretText, 0600);
    sodium_memzero(secretText.data(), secretText.size());
    sodium_memzero(pair.secretKey.data(), pair.secretKey.size());
    try {
        WriteNewFile(publicFile, Signing::ToHex(pair.publicKey) + "\n", 0644);
    } catch (...) {
        ::unlink(secretFile.c_str());
        throw;
    }
    out << "wrote " << publicFile << " and " << secretFile << "\n";
    return ExitSuccess;
}

// The secret key file: 128 hex characters, a final newline allowed.
std::vector<uint8_t> ReadSecretKey(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(path, "cannot be read: " + SystemError());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Drops one newline at most; any further character stays in the text given to FromHex.
    if (text.ends_with('\n')) text.pop_back();
    std::vector<uint8_t> key = Signing::FromHex(text);
    sodium_memzero(text.data(), text.size());
    if (key.size() != Signing::SecretKeyBytes)
        throw BuildError(
            path, "is not a secret key (" + std::to_string(Signing::SecretKeyBytes * 2) + " hex characters)");
    // The public half must belong to the seed, or nothing signed would verify.
    if (sodium_init() < 0) throw BuildError(path, "libsodium could not be initialised");
    uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
    uint8_t secretKey[crypto_sign_SECRETKEYBYTES];
    // A libsodium Ed25519 secret key is the 32-byte seed followed by the 32-byte public key. Only
    // the seed is read here, so the rebuilt 64 bytes equal the file's only if the stored public
    // half belongs to it. The size check above must come first, as both calls rely on the length.
    crypto_sign_seed_keypair(publicKey, secretKey, key.data());
    const bool matches = std::memcmp(secretKey, key.data(), sizeof secretKey) == 0;
    sodium_memzero(secretKey, sizeof secretKey);
    if (!matches) throw BuildError(path, "is damaged: its public half does not match its seed");
    return key;
}

uint64_t ParseSequence(const std::string& text) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" gives 12 with end at the
    // x and is refused. Empty text, a sign, a leading space and overflow set ec.
    if (ec != std::errc() || end != text.data() + text.size() || value == 0)
        throw UsageError{"--sequence must be a whole number from 1 to 18446744073709551615"};
    return value;
}

int RunBuild(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() < 3) throw UsageError{"build needs a source folder and an output folder"};
    BuildOptions options;
    options.source = args[1];
    options.out = args[2];
    std::optional<std::string> keyFile;
    std::optional<std::string> appVersion;
    // Options come as name and value pairs after the two folders. With "build S O --key K" the
    // name is at 3 and the value at 4, and i = 5 ends the loop. A value is taken as it stands,
    // even if it looks like an option.
    for (size_t i = 3; i < args.size(); i += 2) {
        const std::string& name = args[i];
        if (i + 1 >= args.size()) throw UsageError{"option " + name + " needs a value"};
        const std::string& value = args[i + 1];
        if (name == "--key") {
            if (keyFile) throw UsageError{"--key given twice"};
            keyFile = value;
        } else if (name == "--app-version") {
            if (appVersion) throw UsageError{"--app-version given twice"};
            if (!IsSafeFileName(value)) throw UsageError{"--app-version must be one safe path segment"};
            appVersion = value;
        } else if (name == "--sequence") {
            if (options.sequence) throw UsageError{"--sequence given twice"};
            options.sequence = ParseSequence(value);
        } else {
            throw UsageError{"unknown option " + name};
        }
    }
    if (!keyFile) throw UsageError{"build needs --key SECRET"};
    if (appVersion) options.appVersion = *appVersion;
    // The key is read only once the whole command line has passed, so usage errors are reported
    // before file errors.
    options.secretKey = ReadSecretKey(*keyFile);
    const BuildResult result = Build(options);
    sodium_memzero(options.secretKey.data(), options.secretKey.size());
    out << "built " << result.packages << " packages (" << result.files << " files, sequence "
        << result.sequence << ") into " << options.out.string() << "\n";
    return ExitSuccess;
}

}  // namespace

int RunContentTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) noexcept {
    // The outer try catches what the handlers themselves throw while writing to err; leaving a
    // noexcept function by exception would end the process.
    try {
        try {
            if (args.empty()) throw UsageError{"no command"};
            if (args[0] == "keygen") return Keygen(args, out);
            if (args[0] == "build") return RunBuild(args, out);
            throw UsageError{"unknown command " + args[0]};
        } catch (const UsageError& e) {
            err << "veldmark-content: " << e.message << "\n" << Usage;
            return ExitUsage;
        } catch (const BuildError& e) {
            err << "veldmark-content: " << e.File() << ": " << e.Reason() << "\n";
            return ExitFailure;
        } catch (const std::exception& e) {
            err << "veldmark-content: " << e.what() << "\n";
            return ExitFailure;
        }
    } catch (...) {
        return ExitFailure;
    }
}

}  // namespace ContentBuild
