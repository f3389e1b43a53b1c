#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The content formats of a package on the content server and in the local
// cache (docs/content-formats.md): the version file, the signed manifest and
// the payload files named by their SHA-256. Readers treat every byte as
// hostile; the writer is what the content build and the tests use.
// Library platform_packages_format (no HTTP, no engine).
namespace Packages::Format {

// Files below a package URL.
inline constexpr std::string_view VersionFileName = "package.version";
// "package-" + version + ".manifest"
std::string ManifestFileName(std::string_view packageVersion);

// Caps on what a server may send or a manifest may name.
inline constexpr size_t MaxVersionFileBytes = 1024;
inline constexpr size_t MaxManifestBytes = 64u * 1024 * 1024;
inline constexpr size_t MaxNameBytes = 255;
inline constexpr size_t MaxVersionBytes = 128;
inline constexpr size_t MaxAssetPathBytes = 1024;
inline constexpr uint64_t MaxFileSize = uint64_t{1} << 40;
inline constexpr int FormatVersion = 1;

// The manifest file ends in this marker, 128 lower-case hex digits of an
// Ed25519 signature, and "\n". The signature is over SignedPrefix followed
// by the 32-byte SHA-256 of every byte before the marker (the body), so a
// large manifest is checked at the speed of SHA-256.
inline constexpr std::string_view SignatureMarker = "\n#ed25519:";
inline constexpr size_t SignatureTrailerBytes = SignatureMarker.size() + 128 + 1;
inline constexpr std::string_view SignedPrefix = "veldmark manifest 1";  // and a NUL

enum class AssetKind { RawFile, Scene };

struct ManifestAsset {
    std::string AssetPath;  // "Assets/DefaultPackage/x.bytes"
    std::string Address;    // short name, may be empty
    AssetKind Kind = AssetKind::RawFile;
};

struct ManifestFile {
    std::string FileName;  // SHA-256 hex, then an optional suffix (".bytes")
    uint64_t FileSize = 0;
    std::string FileCRC;   // zlib CRC-32, 8 lower-case hex digits
    std::string FileHash;  // SHA-256, 64 lower-case hex digits
    std::vector<std::string> Tags;
    std::vector<ManifestAsset> Assets;

    bool HasTag(std::string_view tag) const;
};

// Open-addressing table of names that live elsewhere (internal to the
// manifest lookups): each slot keeps a name's hash and a 1-based id; the
// caller says which name an id stands for.
class NameTable {
public:
    void Reserve(size_t names);
    // Adds `id` under `name` unless an equal name is there; the id found, or 0.
    template <class NameOf>
    uint32_t Insert(std::string_view name, uint32_t id, const NameOf& nameOf);
    template <class NameOf>
    uint32_t Find(std::string_view name, const NameOf& nameOf) const;

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t id = 0;
    };
    std::vector<Slot> m_Slots;
    size_t m_Mask = 0;
};

template <class NameOf>
uint32_t NameTable::Insert(std::string_view name, uint32_t id, const NameOf& nameOf) {
    const uint64_t hash = std::hash<std::string_view>{}(name);
    for (size_t at = hash & m_Mask;; at = (at + 1) & m_Mask) {
        Slot& slot = m_Slots[at];
        if (slot.id == 0) {
            slot = {hash, id};
            return 0;
        }
        if (slot.hash == hash && nameOf(slot.id) == name) return slot.id;
    }
}

template <class NameOf>
uint32_t NameTable::Find(std::string_view name, const NameOf& nameOf) const {
    if (m_Slots.empty()) return 0;
    const uint64_t hash = std::hash<std::string_view>{}(name);
    for (size_t at = hash & m_Mask;; at = (at + 1) & m_Mask) {
        const Slot& slot = m_Slots[at];
        if (slot.id == 0) return 0;
        if (slot.hash == hash && nameOf(slot.id) == name) return slot.id;
    }
}

// The name tables of a manifest (files by name, assets by location), as
// ids into its Files and their Assets. The readers build them while they
// check the names are unique; IndexedManifest adopts them.
struct ManifestLookup {
    struct Location {
        uint32_t file = 0;
        uint32_t asset = 0;
        bool byAddress = false;
    };
    const void* files = nullptr;  // Files.data() of the manifest they were built for
    size_t fileCount = 0;
    NameTable fileNames;      // id: file index + 1
    NameTable locationNames;  // id: index into locations + 1
    std::vector<Location> locations;
};

struct Manifest {
    std::string PackageName;
    std::string PackageVersion;
    uint64_t Sequence = 0;  // raised by the content build with every build
    std::vector<ManifestFile> Files;
    // Filled by the readers; a copy or any change to Files makes
    // IndexedManifest build its own.
    std::shared_ptr<const ManifestLookup> Lookup;
};

// A read manifest with its lookups: file by name, asset by path or address.
class IndexedManifest {
public:
    IndexedManifest() = default;
    // The manifest's names must be unique (as the readers ensure).
    explicit IndexedManifest(Manifest manifest);
    IndexedManifest(const IndexedManifest&) = delete;
    IndexedManifest& operator=(const IndexedManifest&) = delete;

    const Manifest& Data() const { return m_Manifest; }
    const ManifestFile* FindFile(std::string_view fileName) const;
    struct AssetRef {
        const ManifestFile* file = nullptr;
        const ManifestAsset* asset = nullptr;
    };
    // A location is an asset path or an address.
    AssetRef FindAsset(std::string_view location) const;

private:
    Manifest m_Manifest;
    std::shared_ptr<const ManifestLookup> m_Lookup;
};

// Hostile-name checks. Empty when the name is acceptable, else the reason.
// A file or package name: 1..MaxNameBytes bytes, no "/", "\\", "..", NUL
// or other control characters, not "." alone.
std::string CheckName(std::string_view name, std::string_view what);
// A version text: the same rules, at most MaxVersionBytes.
std::string CheckVersion(std::string_view version);
// Printable form of outside text for error messages (control bytes as \xNN,
// cut after 80 bytes).
std::string Quote(std::string_view text);

// Version file: the version text, optionally followed by "\n" (or "\r\n").
// Empty on success, else the reason.
std::string ReadVersionFile(std::string_view bytes, std::string& version);

// The signature of a manifest file: ok when its trailer is well formed and
// signs its body. Empty on success, else the reason.
std::string VerifyManifestSignature(std::span<const uint8_t> fileBytes, std::span<const uint8_t> publicKey);

// Signed manifest file: checks the signature with `publicKey`, then reads
// the body. Empty on success, else the reason; `out` is unspecified then.
std::string ReadManifest(std::span<const uint8_t> fileBytes, std::span<const uint8_t> publicKey,
                         Manifest& out);
// The unsigned JSON body alone (no signature check).
std::string ParseManifestBody(std::string_view body, Manifest& out);

// Digests in their text forms.
std::string Sha256Hex(std::span<const uint8_t> bytes);
std::string Crc32Text(std::span<const uint8_t> bytes);

// Incremental SHA-256 (OpenSSL, hardware accelerated where the CPU has it).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const void* data, size_t size);
    std::string FinishHex();

private:
    void* m_Context;
};

// Writing.
std::string WriteManifestBody(const Manifest& manifest);
// body + signature trailer.
std::vector<uint8_t> SignManifest(std::string_view body, std::span<const uint8_t> secretKey);

// Builds a package's server folder: payload files, the signed manifest of
// the version, and the version file (written last, so a server that serves
// the folder while it is written never names a manifest that is missing).
class PackageWriter {
public:
    PackageWriter(std::string packageName, std::string packageVersion, uint64_t sequence);

    // The payload's name is its SHA-256 hex followed by `suffix` (".bytes",
    // ".scene", or empty). Adding the same bytes and suffix twice merges the
    // tags and assets into one file. Throws std::invalid_argument for a
    // suffix or asset that the reader would refuse.
    const ManifestFile& AddFile(std::span<const uint8_t> bytes, std::string_view suffix,
                                std::vector<std::string> tags, std::vector<ManifestAsset> assets);

    const Format::Manifest& Data() const { return m_Manifest; }
    const std::vector<uint8_t>& Payload(std::string_view fileName) const;

    std::string ManifestBody() const { return WriteManifestBody(m_Manifest); }
    std::vector<uint8_t> SignedManifest(std::span<const uint8_t> secretKey) const;

    // Writes into `folder` (created when missing). Empty on success, else
    // the reason. writeVersionFile false leaves the version file out.
    std::string WriteTo(const std::filesystem::path& folder, std::span<const uint8_t> secretKey,
                        bool writeVersionFile = true) const;

private:
    Format::Manifest m_Manifest;
    std::unordered_map<std::string, std::vector<uint8_t>> m_Payloads;
};

// Writes bytes to a file through a temporary name and a rename. Empty on
// success, else the reason.
std::string WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace Packages::Format
