#include "platform/packages/ContentFormat.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "platform/packages/Signing.h"

namespace Packages::Format {
namespace {

bool IsLowerHex(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7f;
    });
}

std::string CheckText(std::string_view text, std::string_view what, size_t maxBytes, bool mayBeEmpty) {
    if (text.empty() && !mayBeEmpty) return std::string(what) + " is empty";
    if (text.size() > maxBytes)
        return std::string(what) + " " + Quote(text) + " is longer than " + std::to_string(maxBytes) +
               " bytes";
    if (HasControl(text)) return std::string(what) + " " + Quote(text) + " holds a control character";
    return {};
}

using Value = rapidjson::Value;

const Value* Member(const Value& object, const char* key) {
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

std::string_view View(const Value& value) {
    return {value.GetString(), value.GetStringLength()};
}

// Reads a required string member; empty error text on success.
std::string StringMember(const Value& object, const char* key, std::string_view where, std::string& out) {
    const Value* value = Member(object, key);
    if (!value || !value->IsString()) return std::string(where) + ": \"" + key + "\" must be a string";
    out.assign(value->GetString(), value->GetStringLength());
    return {};
}

std::string ReadAsset(const Value& json, std::string_view where, ManifestAsset& asset) {
    if (!json.IsObject()) return std::string(where) + ": an asset must be an object";
    if (auto e = StringMember(json, "AssetPath", where, asset.AssetPath); !e.empty()) return e;
    if (auto e = CheckText(asset.AssetPath, "asset path", MaxAssetPathBytes, false); !e.empty())
        return std::string(where) + ": " + e;
    if (const Value* address = Member(json, "Address")) {
        if (!address->IsString()) return std::string(where) + ": \"Address\" must be a string";
        asset.Address.assign(address->GetString(), address->GetStringLength());
        if (auto e = CheckText(asset.Address, "address", MaxNameBytes, true); !e.empty())
            return std::string(where) + ": " + e;
    }
    std::string kind;
    if (auto e = StringMember(json, "Kind", where, kind); !e.empty()) return e;
    if (kind == "RawFile") {
        asset.Kind = AssetKind::RawFile;
    } else if (kind == "Scene") {
        asset.Kind = AssetKind::Scene;
    } else {
        return std::string(where) + ": unknown asset kind " + Quote(kind);
    }
    return {};
}

std::string ReadFile(const Value& json, size_t index, ManifestFile& file) {
    std::string where = "manifest file " + std::to_string(index);
    if (!json.IsObject()) return where + ": must be an object";
    if (auto e = StringMember(json, "FileName", where, file.FileName); !e.empty()) return e;
    if (auto e = CheckName(file.FileName, "file name"); !e.empty()) return "manifest: " + e;
    where = "manifest file " + Quote(file.FileName);
    const Value* size = Member(json, "FileSize");
    if (!size || !size->IsUint64() || size->GetUint64() > MaxFileSize)
        return where + ": \"FileSize\" must be a whole number from 0 to 2^40";
    file.FileSize = size->GetUint64();
    if (auto e = StringMember(json, "FileCRC", where, file.FileCRC); !e.empty()) return e;
    if (!IsLowerHex(file.FileCRC, 8)) return where + ": \"FileCRC\" must be 8 lower-case hex digits";
    if (auto e = StringMember(json, "FileHash", where, file.FileHash); !e.empty()) return e;
    if (!IsLowerHex(file.FileHash, 64)) return where + ": \"FileHash\" must be 64 lower-case hex digits";
    // The name carries the digest, so a changed file never reuses a name.
    if (file.FileName.compare(0, 64, file.FileHash) != 0)
        return where + ": the file name does not start with its SHA-256";
    if (const Value* tags = Member(json, "Tags")) {
        if (!tags->IsArray()) return where + ": \"Tags\" must be an array";
        file.Tags.reserve(tags->Size());
        for (const Value& tag : tags->GetArray()) {
            if (!tag.IsString()) return where + ": a tag must be a string";
            if (auto e = CheckText(View(tag), "tag", MaxNameBytes, false); !e.empty())
                return where + ": " + e;
            file.Tags.emplace_back(View(tag));
        }
    }
    if (const Value* assets = Member(json, "Assets")) {
        if (!assets->IsArray()) return where + ": \"Assets\" must be an array";
        file.Assets.resize(assets->Size());
        for (rapidjson::SizeType i = 0; i < assets->Size(); ++i)
            if (auto e = ReadAsset((*assets)[i], where, file.Assets[i]); !e.empty()) return e;
    }
    return {};
}

std::string CheckUnique(const Manifest& manifest) {
    std::unordered_set<std::string_view> names;
    std::unordered_set<std::string_view> locations;
    names.reserve(manifest.Files.size());
    locations.reserve(manifest.Files.size() * 2);
    for (const auto& file : manifest.Files) {
        if (!names.insert(file.FileName).second) return "manifest: file " + Quote(file.FileName) + " twice";
        for (const auto& asset : file.Assets) {
            if (!locations.insert(asset.AssetPath).second)
                return "manifest: location " + Quote(asset.AssetPath) + " twice";
            if (!asset.Address.empty() && asset.Address != asset.AssetPath &&
                !locations.insert(asset.Address).second)
                return "manifest: location " + Quote(asset.Address) + " twice";
        }
    }
    return {};
}

}  // namespace

bool ManifestFile::HasTag(std::string_view tag) const {
    return std::find(Tags.begin(), Tags.end(), tag) != Tags.end();
}

IndexedManifest::IndexedManifest(Manifest manifest) : m_Manifest(std::move(manifest)) {
    m_Files.reserve(m_Manifest.Files.size());
    m_Locations.reserve(m_Manifest.Files.size() * 2);
    for (const auto& file : m_Manifest.Files) {
        m_Files.emplace(file.FileName, &file);
        for (const auto& asset : file.Assets) {
            m_Locations.emplace(asset.AssetPath, AssetRef{&file, &asset});
            if (!asset.Address.empty()) m_Locations.emplace(asset.Address, AssetRef{&file, &asset});
        }
    }
}

const ManifestFile* IndexedManifest::FindFile(std::string_view fileName) const {
    const auto it = m_Files.find(fileName);
    return it == m_Files.end() ? nullptr : it->second;
}

IndexedManifest::AssetRef IndexedManifest::FindAsset(std::string_view location) const {
    const auto it = m_Locations.find(location);
    return it == m_Locations.end() ? AssetRef{} : it->second;
}

std::string ManifestFileName(std::string_view packageVersion) {
    return "package-" + std::string(packageVersion) + ".manifest";
}

std::string Quote(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "\"";
    const size_t shown = std::min<size_t>(text.size(), 80);
    for (size_t i = 0; i < shown; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7f || b == '"' || b == '\\') {
            out += "\\x";
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        } else {
            out += static_cast<char>(b);
        }
    }
    out += '"';
    if (shown < text.size()) out += "...";
    return out;
}

std::string CheckName(std::string_view name, std::string_view what) {
    const std::string refused = "refused " + std::string(what) + " " + Quote(name) + ": ";
    if (name.empty()) return refused + "empty";
    if (name.size() > MaxNameBytes) return refused + "longer than 255 bytes";
    if (name.find('\0') != std::string_view::npos) return refused + "holds NUL";
    if (HasControl(name)) return refused + "holds a control character";
    if (name.find('/') != std::string_view::npos) return refused + "holds \"/\"";
    if (name.find('\\') != std::string_view::npos) return refused + "holds \"\\\"";
    if (name.find("..") != std::string_view::npos) return refused + "holds \"..\"";
    if (name == ".") return refused + "is \".\"";
    return {};
}

std::string CheckVersion(std::string_view version) {
    if (version.size() > MaxVersionBytes)
        return "refused package version " + Quote(version) + ": longer than " +
               std::to_string(MaxVersionBytes) + " bytes";
    return CheckName(version, "package version");
}

std::string ReadVersionFile(std::string_view bytes, std::string& version) {
    if (bytes.size() > MaxVersionFileBytes) return "version file is larger than its cap";
    if (bytes.ends_with("\r\n")) {
        bytes.remove_suffix(2);
    } else if (bytes.ends_with('\n')) {
        bytes.remove_suffix(1);
    }
    if (auto e = CheckVersion(bytes); !e.empty()) return e;
    version.assign(bytes);
    return {};
}

std::string ParseManifestBody(std::string_view body, Manifest& out) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(body.data(),
                                                                                           body.size());
    if (document.HasParseError())
        return std::string("manifest is no valid JSON: ") +
               rapidjson::GetParseError_En(document.GetParseError()) + " at byte " +
               std::to_string(document.GetErrorOffset());
    if (!document.IsObject()) return "manifest must be a JSON object";
    const Value* format = Member(document, "FormatVersion");
    if (!format || !format->IsInt() || format->GetInt() != FormatVersion)
        return "manifest format is not " + std::to_string(FormatVersion);
    out = Manifest{};
    if (auto e = StringMember(document, "PackageName", "manifest", out.PackageName); !e.empty()) return e;
    if (auto e = CheckName(out.PackageName, "package name"); !e.empty()) return "manifest: " + e;
    if (auto e = StringMember(document, "PackageVersion", "manifest", out.PackageVersion); !e.empty())
        return e;
    if (auto e = CheckVersion(out.PackageVersion); !e.empty()) return "manifest: " + e;
    const Value* sequence = Member(document, "Sequence");
    if (!sequence || !sequence->IsUint64()) return "manifest: \"Sequence\" must be a whole number";
    out.Sequence = sequence->GetUint64();
    const Value* files = Member(document, "Files");
    if (!files || !files->IsArray()) return "manifest: \"Files\" must be an array";
    out.Files.resize(files->Size());
    for (rapidjson::SizeType i = 0; i < files->Size(); ++i)
        if (auto e = ReadFile((*files)[i], i, out.Files[i]); !e.empty()) return e;
    return CheckUnique(out);
}

std::string ReadManifest(std::span<const uint8_t> fileBytes, std::span<const uint8_t> publicKey,
                         Manifest& out) {
    if (fileBytes.size() > MaxManifestBytes) return "manifest is larger than its cap";
    if (fileBytes.size() < SignatureTrailerBytes) return "manifest is not signed";
    const auto trailer = fileBytes.last(SignatureTrailerBytes);
    const std::string_view trailerText(reinterpret_cast<const char*>(trailer.data()), trailer.size());
    if (!trailerText.starts_with(SignatureMarker) || !trailerText.ends_with('\n'))
        return "manifest is not signed";
    const auto signature = Signing::FromHex(trailerText.substr(SignatureMarker.size(), 128));
    if (signature.size() != Signing::SignatureBytes) return "manifest is not signed";
    const auto body = fileBytes.first(fileBytes.size() - SignatureTrailerBytes);
    if (!Signing::Verify(body, signature, publicKey)) return "manifest signature is not valid";
    return ParseManifestBody(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), out);
}

Sha256::Sha256() : m_Context(EVP_MD_CTX_new()) {
    if (!m_Context || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_Context), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_Context));
}

void Sha256::Update(const void* data, size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_Context), data, size);
}

std::string Sha256::FinishHex() {
    uint8_t digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_Context), digest, &length);
    return Signing::ToHex(std::span(digest, length));
}

std::string Sha256Hex(std::span<const uint8_t> bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.FinishHex();
}

std::string Crc32Text(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call.
    size_t offset = 0;
    while (offset < bytes.size()) {
        const size_t chunk = std::min<size_t>(bytes.size() - offset, 1u << 30);
        crc = crc32(crc, bytes.data() + offset, static_cast<uInt>(chunk));
        offset += chunk;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc & 0xffffffffUL));
    return text;
}

std::string WriteManifestBody(const Manifest& manifest) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    auto string = [&](std::string_view text) {
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    };
    writer.StartObject();
    writer.Key("FormatVersion");
    writer.Int(FormatVersion);
    writer.Key("PackageName");
    string(manifest.PackageName);
    writer.Key("PackageVersion");
    string(manifest.PackageVersion);
    writer.Key("Sequence");
    writer.Uint64(manifest.Sequence);
    writer.Key("Files");
    writer.StartArray();
    for (const auto& file : manifest.Files) {
        writer.StartObject();
        writer.Key("FileName");
        string(file.FileName);
        writer.Key("FileSize");
        writer.Uint64(file.FileSize);
        writer.Key("FileCRC");
        string(file.FileCRC);
        writer.Key("FileHash");
        string(file.FileHash);
        writer.Key("Tags");
        writer.StartArray();
        for (const auto& tag : file.Tags) string(tag);
        writer.EndArray();
        writer.Key("Assets");
        writer.StartArray();
        for (const auto& asset : file.Assets) {
            writer.StartObject();
            writer.Key("AssetPath");
            string(asset.AssetPath);
            writer.Key("Address");
            string(asset.Address);
            writer.Key("Kind");
            string(asset.Kind == AssetKind::Scene ? "Scene" : "RawFile");
            writer.EndObject();
        }
        writer.EndArray();
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

std::vector<uint8_t> SignManifest(std::string_view body, std::span<const uint8_t> secretKey) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    const auto signature = Signing::Sign(bytes, secretKey);
    std::vector<uint8_t> out(bytes.begin(), bytes.end());
    const std::string trailer = std::string(SignatureMarker) + Signing::ToHex(signature) + "\n";
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

PackageWriter::PackageWriter(std::string packageName, std::string packageVersion, uint64_t sequence) {
    if (auto e = CheckName(packageName, "package name"); !e.empty()) throw std::invalid_argument(e);
    if (auto e = CheckVersion(packageVersion); !e.empty()) throw std::invalid_argument(e);
    m_Manifest.PackageName = std::move(packageName);
    m_Manifest.PackageVersion = std::move(packageVersion);
    m_Manifest.Sequence = sequence;
}

const ManifestFile& PackageWriter::AddFile(std::span<const uint8_t> bytes, std::string_view suffix,
                                           std::vector<std::string> tags, std::vector<ManifestAsset> assets) {
    const std::string hash = Sha256Hex(bytes);
    const std::string name = hash + std::string(suffix);
    if (auto e = CheckName(name, "file name"); !e.empty()) throw std::invalid_argument(e);
    for (const auto& tag : tags)
        if (auto e = CheckText(tag, "tag", MaxNameBytes, false); !e.empty()) throw std::invalid_argument(e);
    for (const auto& asset : assets) {
        if (auto e = CheckText(asset.AssetPath, "asset path", MaxAssetPathBytes, false); !e.empty())
            throw std::invalid_argument(e);
        if (auto e = CheckText(asset.Address, "address", MaxNameBytes, true); !e.empty())
            throw std::invalid_argument(e);
    }
    auto existing = std::find_if(m_Manifest.Files.begin(), m_Manifest.Files.end(),
                                 [&](const ManifestFile& f) { return f.FileName == name; });
    if (existing == m_Manifest.Files.end()) {
        ManifestFile file;
        file.FileName = name;
        file.FileSize = bytes.size();
        file.FileCRC = Crc32Text(bytes);
        file.FileHash = hash;
        m_Manifest.Files.push_back(std::move(file));
        existing = std::prev(m_Manifest.Files.end());
        m_Payloads.emplace(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    for (auto& tag : tags)
        if (!existing->HasTag(tag)) existing->Tags.push_back(std::move(tag));
    for (auto& asset : assets) existing->Assets.push_back(std::move(asset));
    if (auto e = CheckUnique(m_Manifest); !e.empty()) {
        throw std::invalid_argument(e);
    }
    return *existing;
}

const std::vector<uint8_t>& PackageWriter::Payload(std::string_view fileName) const {
    const auto it = m_Payloads.find(std::string(fileName));
    if (it == m_Payloads.end()) throw std::out_of_range("no payload " + std::string(fileName));
    return it->second;
}

std::vector<uint8_t> PackageWriter::SignedManifest(std::span<const uint8_t> secretKey) const {
    return SignManifest(ManifestBody(), secretKey);
}

std::string PackageWriter::WriteTo(const std::filesystem::path& folder, std::span<const uint8_t> secretKey,
                                   bool writeVersionFile) const {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return "cannot create " + folder.string() + ": " + ec.message();
    for (const auto& file : m_Manifest.Files)
        if (auto e = WriteFileAtomically(folder / file.FileName, m_Payloads.at(file.FileName)); !e.empty())
            return e;
    if (auto e = WriteFileAtomically(folder / ManifestFileName(m_Manifest.PackageVersion),
                                     SignedManifest(secretKey));
        !e.empty())
        return e;
    if (!writeVersionFile) return {};
    const std::string version = m_Manifest.PackageVersion + "\n";
    return WriteFileAtomically(folder / VersionFileName,
                               std::span(reinterpret_cast<const uint8_t*>(version.data()), version.size()));
}

std::string WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    const std::filesystem::path temporary = path.string() + ".writing";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot write " + temporary.string() + ": " + std::strerror(errno);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string reason = n < 0 ? std::strerror(errno) : "no progress";
            ::close(fd);
            ::unlink(temporary.c_str());
            return "cannot write " + temporary.string() + ": " + reason;
        }
        written += static_cast<size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const int syncErrno = errno;
    if (::close(fd) != 0 || !synced) {
        const std::string reason = std::strerror(synced ? errno : syncErrno);
        ::unlink(temporary.c_str());
        return "cannot write " + temporary.string() + ": " + reason;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return "cannot rename to " + path.string() + ": " + reason;
    }
    return {};
}

}  // namespace Packages::Format
