/*
 * Turns a described source folder into a package tree for the content server plus the
 * application's built-in resources. Build loads or generates the bytes of each described file,
 * signs the code files, and runs WritePackage twice per package: a draft whose manifest hash
 * becomes the version, then the real one with that version and the sequence number. All output
 * goes into a temporary folder beside OUT, and Publish puts it in place as the last step, so a
 * BuildError before that leaves OUT as it was. The default sequence number is derived from the
 * build already in OUT, so it has to be read before the swap.
 */
#include "apps/veldmark-content/ContentBuild.h"

#include <fcntl.h>
#include <stdio.h>  // NOLINT(modernize-deprecated-headers): renameat2 and RENAME_EXCHANGE
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/hotupdate/SupplementFormat.h"
#include "platform/json/Json.h"
#include "platform/packages/ContentFormat.h"
#include "platform/packages/ContentNames.h"
#include "platform/packages/Signing.h"

namespace ContentBuild {

namespace fs = std::filesystem;

namespace {

// Reads errno at the moment of the call, so it has to run before another system call can overwrite
// the value.
std::string SystemError() {
    return std::strerror(errno);
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(path.string(), "cannot be read: " + SystemError());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError(path.string(), "cannot be read");
    return bytes;
}

void WriteBytes(const fs::path& path, const void* data, size_t size) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw BuildError(path.parent_path().string(), "cannot be created: " + ec.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer and marks the stream as failed if that goes wrong, so the check
    // comes after it. Checked earlier, a disk that fills up during the flush would go unnoticed.
    out.close();
    if (!out) throw BuildError(path.string(), "cannot be written: " + SystemError());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    WriteBytes(path, bytes.data(), bytes.size());
}
void WriteText(const fs::path& path, std::string_view text) {
    WriteBytes(path, text.data(), text.size());
}

// The package counts as much as the name: a file called like a code file in another package is
// plain data and is served unsigned.
bool IsCodeFile(const std::string& packageName, const std::string& fileName) {
    if (packageName != Content::CodePackageName) return false;
    if (fileName == Content::GameplayModuleFileName) return true;
    for (std::string_view meta : Content::AOTMetaAssemblyFiles)
        if (fileName == meta) return true;
    return false;
}

// The supplement of that role for the host this program was built with.
std::vector<uint8_t> SupplementBytes(const std::string& fileName) {
    // The position in AOTMetaAssemblyFiles is the number the supplement writer is given, so the
    // order of that list matters here, not just its names.
    for (size_t i = 0; i < Content::AOTMetaAssemblyFiles.size(); ++i)
        if (Content::AOTMetaAssemblyFiles[i] == fileName) return HotUpdate::Supplement::Write(i);
    // ReadFile refuses "Supplement" on other names, so this is reached only if the two checks fall
    // out of step.
    throw BuildError(fileName, "is no metadata supplement");
}

// The package folders of every platform's layout below the server tree.
std::vector<fs::path> PackageFolders(const fs::path& tree, const std::string& appVersion,
                                     const std::string& packageName) {
    // The PC folder must stay first: Build writes the package there and copies it to the others,
    // and PreviousSequence reads it back from CodeUp/PC. PC is also the one layout without the
    // application version, so "v1.0.4" gives CodeUp/PC/<package> but
    // CodeUp/Android/v1.0.4/<package>.
    const fs::path codeUp = tree / "CodeUp";
    return {codeUp / "PC" / packageName, codeUp / "Android" / appVersion / packageName,
            codeUp / "IPhone" / appVersion / packageName, codeUp / "WebGL" / appVersion / packageName};
}

void CopyFolder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // fs::copy creates the target folder itself but not the folders above it.
    fs::create_directories(to.parent_path(), ec);
    if (!ec) fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) throw BuildError(to.string(), "cannot be written: " + ec.message());
}

// A folder OUT may be replaced when it holds nothing but what a build writes.
bool IsReplaceable(const fs::path& out) {
    // An empty folder passes too, since the loop meets no foreign name. Only the top level is
    // looked at, not what the two known folders hold.
    std::error_code ec;
    if (!fs::is_directory(out, ec)) return false;
    for (const auto& entry : fs::directory_iterator(out, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != ServerTreeFolder && name != BuiltinFolder) return false;
    }
    // A folder that cannot be opened gives an empty loop; the error code turns that into a
    // refusal.
    return !ec;
}

// A fresh folder beside `out`, removed with all it holds when it goes.
class TemporaryFolder {
public:
    TemporaryFolder(const fs::path& out, const char* kind) {
        // Placed in OUT's parent so that the later rename stays within one file system. For OUT
        // "/srv/site" and kind ".tmp-" the pattern is "/srv/.site.tmp-XXXXXX".
        std::string pattern =
            (out.parent_path() / ("." + out.filename().string() + kind + "XXXXXX")).string();
        // mkdtemp replaces the six X characters in the string itself, so afterwards the pattern
        // holds the real name.
        if (!::mkdtemp(pattern.data()))
            throw BuildError(pattern, "temporary folder cannot be created: " + SystemError());
        m_Path = pattern;
        // mkdtemp makes it private; the build is served to others.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // The umask can be read only by setting it, hence the two calls above. A mask of 022 gives
        // 0777 & ~022 = 0755. A failure here is ignored and leaves the folder private.
        std::error_code ec;
        fs::permissions(m_Path, static_cast<fs::perms>(0777 & ~mask), ec);
    }
    // After a plain rename nothing is left at this path and the removal does nothing; after an
    // exchange the earlier build lies here and is deleted. Errors are dropped because a destructor
    // must not throw.
    ~TemporaryFolder() {
        if (m_Path.empty()) return;
        std::error_code ec;
        fs::remove_all(m_Path, ec);
    }
    // A copy would be a second owner, and the first one destroyed would delete the folder under
    // the other.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Path;
};

// Puts the finished build at `out`; the earlier build ends up in `built`'s
// place and is removed with it.
void Publish(const fs::path& built, const fs::path& out) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link at OUT counts as present and is
    // refused below instead of being renamed over.
    if (!fs::exists(fs::symlink_status(out, ec))) {
        if (::rename(built.c_str(), out.c_str()) != 0)
            throw BuildError(out.string(), "cannot be put in place: " + SystemError());
        return;
    }
    // Build tested this before it began, but OUT may have changed while the packages were being
    // written.
    if (!IsReplaceable(out))
        throw BuildError(out.string(), "exists and holds more than an earlier build; not replaced");
    // Both names change hands in one step, so OUT is not missing at any moment. Any failure falls
    // through to the two renames below, between which OUT is briefly absent.
    if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0) return;
    // A file system without an atomic exchange: move the old build aside.
    TemporaryFolder aside(out, ".old-");
    const fs::path old = aside.Path() / "build";
    if (::rename(out.c_str(), old.c_str()) != 0)
        throw BuildError(out.string(), "cannot be moved aside: " + SystemError());
    if (::rename(built.c_str(), out.c_str()) != 0) {
        // Taken before the old build is moved back, because that rename may overwrite errno.
        const std::string reason = SystemError();
        (void)::rename(old.c_str(), out.c_str());
        throw BuildError(out.string(), "cannot be put in place: " + reason);
    }
}

// The span borrows the text's memory and is valid only as long as the text is.
std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// `file` points into the SourceDescription, which must outlive the entry; Build keeps it unchanged
// for its whole run.
struct PackageEntry {
    const SourceFile* file;
    std::vector<uint8_t> bytes;  // as served: code files signed
    std::string fileName = {};   // the payload's name, once added
};

// The payload suffix: the file name's extension, so the served file keeps its kind.
std::string SuffixOf(const std::string& name) {
    // "app.tar.gz" gives ".gz", while "README" and ".profile" give an empty suffix.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

// Stores each payload's name in its entry, so a second call overwrites the names of the first. The
// bytes are left alone, which lets Build run it for the draft and again for the real version.
Packages::Format::PackageWriter WritePackage(const std::string& packageName, const std::string& version,
                                             uint64_t sequence, std::vector<PackageEntry>& entries,
                                             const fs::path& descriptionFile) {
    Packages::Format::PackageWriter writer(packageName, version, sequence);
    // Files with the same bytes and suffix become one payload, whose tags
    // all its assets share; different tags on them would leak to each other.
    std::map<std::string, const PackageEntry*> byPayload;
    for (PackageEntry& entry : entries) {
        const SourceFile& file = *entry.file;
        Packages::Format::ManifestAsset asset{
            file.assetPath, file.address,
            file.isScene ? Packages::Format::AssetKind::Scene : Packages::Format::AssetKind::RawFile};
        const std::string payload = Packages::Format::Sha256Hex(entry.bytes) + SuffixOf(file.name);
        // emplace keeps the first file with this payload, and every later one is compared with it,
        // which is enough to keep them all equal. Comparing as sets ignores order: tags a, b match
        // b, a.
        if (const auto [it, added] = byPayload.emplace(payload, &entry); !added) {
            std::set<std::string> mine(file.tags.begin(), file.tags.end());
            std::set<std::string> theirs(it->second->file->tags.begin(), it->second->file->tags.end());
            if (mine != theirs)
                throw BuildError(descriptionFile.string(),
                                 "package \"" + packageName + "\": the tags of file \"" + file.name +
                                     "\" collide with those of file \"" + it->second->file->name +
                                     "\", which has the same bytes");
        }
        try {
            entry.fileName = writer.AddFile(entry.bytes, SuffixOf(file.name), file.tags, {asset}).FileName;
        } catch (const std::invalid_argument& e) {
            throw BuildError(descriptionFile.string(),
                             "package \"" + packageName + "\", file \"" + file.name + "\": " + e.what());
        }
    }
    return writer;
}

// Adds context to the error: "cannot be read: ..." becomes "earlier build cannot be read: ..."
// followed by the hint.
std::vector<uint8_t> ReadEarlier(const fs::path& path, const std::string& hint) {
    try {
        return ReadBytes(path);
    } catch (const BuildError& e) {
        throw BuildError(e.File(), "earlier build " + e.Reason() + hint);
    }
}

// The highest sequence number of the build in `out`, 0 when there is none.
uint64_t PreviousSequence(const fs::path& out) {
    // The PC tree is enough, as the other platforms get copies of it. Packages at 4 and 7 give 7,
    // so Build goes on with 8. An unreadable earlier build throws instead of counting as 0, which
    // could hand out a number already used.
    const fs::path pc = out / ServerTreeFolder / "CodeUp" / "PC";
    std::error_code ec;
    if (!fs::is_directory(pc, ec)) return 0;
    uint64_t highest = 0;
    const std::string hint = "; give --sequence to build anyway";
    for (const auto& entry : fs::directory_iterator(pc, ec)) {
        const fs::path versionFile = entry.path() / Packages::Format::VersionFileName;
        std::string version;
        const auto versionBytes = ReadEarlier(versionFile, hint);
        // The manifest's file name contains the version, so the version file has to be read first.
        if (auto e = Packages::Format::ReadVersionFile(
                std::string_view(reinterpret_cast<const char*>(versionBytes.data()), versionBytes.size()),
                version);
            !e.empty())
            throw BuildError(versionFile.string(), "earlier build cannot be read: " + e + hint);
        const fs::path manifestFile = entry.path() / Packages::Format::ManifestFileName(version);
        const auto bytes = ReadEarlier(manifestFile, hint);
        Packages::Format::Manifest manifest;
        // The signature trailer follows the manifest body and is cut off before parsing. The size
        // test comes first because the subtraction below would wrap around for a shorter file.
        std::string e = bytes.size() < Packages::Format::SignatureTrailerBytes
                            ? std::string("too short")
                            : Packages::Format::ParseManifestBody(
                                  std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                   bytes.size() - Packages::Format::SignatureTrailerBytes),
                                  manifest);
        if (!e.empty()) throw BuildError(manifestFile.string(), "earlier build cannot be read: " + e + hint);
        highest = std::max(highest, manifest.Sequence);
    }
    // If the folder cannot be opened the loop is empty, and without this check the result would be
    // 0, as if there were no earlier build.
    if (ec) throw BuildError(pc.string(), "earlier build cannot be read: " + ec.message());
    return highest;
}

}  // namespace

BuildResult Build(const BuildOptions& options) {
    // Checked first because the public key is later taken from data() + 32 without a bounds check
    // of its own.
    if (options.secretKey.size() != Signing::SecretKeyBytes)
        throw BuildError("secret key", "must be " + std::to_string(Signing::SecretKeyBytes) + " bytes");
    const fs::path descriptionFile = options.source / DescriptionFileName;
    const SourceDescription description = ReadDescription(options.source);
    const fs::path out = fs::absolute(options.out).lexically_normal();
    // "site/" and "." both end in a separator once normalised, so they have no last component and
    // are refused; the temporary folder's name is built from that component.
    if (out.filename().empty()) throw BuildError(options.out.string(), "is not a folder name");
    {
        std::error_code ec;
        if (!fs::is_directory(out.parent_path(), ec))
            throw BuildError(out.parent_path().string(), "the folder for OUT does not exist");
        if (fs::exists(fs::symlink_status(out, ec)) && !IsReplaceable(out))
            throw BuildError(out.string(), "exists and holds more than an earlier build; not replaced");
    }

    BuildResult result;
    // A given number is used as it is and OUT is not read, so an unreadable earlier build does not
    // matter then. With no earlier build the first number is 1.
    result.sequence = options.sequence ? *options.sequence : PreviousSequence(out) + 1;

    TemporaryFolder temporary(out, ".tmp-");
    const fs::path tree = temporary.Path() / ServerTreeFolder;
    const fs::path builtin = temporary.Path() / BuiltinFolder;

    Json::Value shipped = Json::Value::Array();
    for (const SourcePackage& package : description.packages) {
        std::vector<PackageEntry> entries;
        for (const SourceFile& file : package.files) {
            PackageEntry entry{&file, file.supplement ? SupplementBytes(file.name)
                                                      : ReadBytes(options.source / file.source)};
            // Signing comes before WritePackage so that the hashes, payload names and version
            // cover the signed bytes that are served.
            if (IsCodeFile(package.name, file.name))
                entry.bytes = Signing::SignCodeFile(package.name, file.name, entry.bytes, options.secretKey);
            entries.push_back(std::move(entry));
        }
        // The version names the content: the same files give the same version.
        const auto draft = WritePackage(package.name, "draft", 0, entries, descriptionFile);
        // The draft's version and sequence are constants, so a higher sequence number alone does
        // not change the hash. The first 16 hex digits keep 64 bits of it.
        const std::string version = Packages::Format::Sha256Hex(AsBytes(draft.ManifestBody())).substr(0, 16);
        const auto writer = WritePackage(package.name, version, result.sequence, entries, descriptionFile);
        // Written once, then copied: the writer syncs every file it writes.
        const auto folders = PackageFolders(tree, options.appVersion, package.name);
        if (auto e = writer.WriteTo(folders.front(), options.secretKey); !e.empty())
            throw BuildError(folders.front().string(), e);
        for (size_t i = 1; i < folders.size(); ++i) CopyFolder(folders.front(), folders[i]);

        std::set<std::string> shippedNames;
        for (const PackageEntry& entry : entries) {
            // Built-in files that share a payload are written and listed once. A name is recorded
            // only for a built-in entry, so an earlier entry that is not built in does not hide
            // it.
            if (!entry.file->buildin || !shippedNames.insert(entry.fileName).second) continue;
            WriteBytes(builtin / Content::RootFolderName / package.name / entry.fileName,
                       writer.Payload(entry.fileName));
            Json::Value element = Json::Value::Object();
            element.Add("PackageName", Json::Value::String(package.name));
            element.Add("FileName", Json::Value::String(entry.fileName));
            element.Add("FileCRC32",
                        Json::Value::String(Packages::Format::Crc32Text(writer.Payload(entry.fileName))));
            shipped.Push(std::move(element));
        }
        result.files += writer.Data().Files.size();
        ++result.packages;
    }

    Json::Value manifest = Json::Value::Object();
    // Added even when no file is built in; the array is then empty.
    manifest.Add("BuildinFiles", std::move(shipped));
    WriteText(builtin / Content::BuildinFileManifestResource, manifest.ToString() + "\n");
    // The secret key holds its public half after the seed.
    const std::span<const uint8_t> publicKey(options.secretKey.data() + 32, Signing::PublicKeyBytes);
    // Only the public half is written out; the seed in bytes 0 to 31 stays out of the build.
    WriteText(builtin / Content::PublisherKeyResource, Signing::ToHex(publicKey) + "\n");

    Publish(temporary.Path(), out);
    return result;
}

}  // namespace ContentBuild
