/*
 * Builds and checks small binary records that tie a host role to the library filling it and to
 * that library's digest. The host's roles are made from the generated table on first use, and both
 * writing by index and checking look there. Write lays the fields out and closes them with a CRC;
 * Parse reverses that and accepts only bytes that fit exactly. Check drops a signature trailer,
 * parses the rest and compares it with the host's role.
 */
#include "platform/hotupdate/SupplementFormat.h"

#include <zlib.h>

#include <stdexcept>

#include "platform/hotupdate/HostRoles.h"
#include "platform/packages/ContentNames.h"
#include "platform/packages/Signing.h"

namespace HotUpdate::Supplement {
namespace {

constexpr size_t CrcBytes = 4;

uint32_t Crc32(std::span<const uint8_t> bytes) {
    // A null buffer yields the starting value, which is also the result for empty input.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt at a time; supplements are tiny, but stay exact.
    while (!bytes.empty()) {
        const size_t chunk = std::min<size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, bytes.data(), static_cast<uInt>(chunk));
        bytes = bytes.subspan(chunk);
    }
    return static_cast<uint32_t>(crc);
}

// Both callers pass text built into the program, so a wrong length is a programming error, not bad
// input.
Digest DigestFromHex(const char* hex) {
    const std::vector<uint8_t> bytes = Signing::FromHex(hex);
    if (bytes.size() != DigestBytes) throw std::logic_error("bad digest in the host role table");
    Digest digest{};
    std::copy(bytes.begin(), bytes.end(), digest.begin());
    return digest;
}

std::vector<HostRole> MakeHostRoles() {
    using Detail::HostRoleCount;
    using Detail::HostRoleTable;
    // Roles are addressed by their index in AOTMetaAssemblyFiles, so count and order must agree.
    // Comparing the counts first keeps the loop within both tables.
    if (HostRoleCount != Content::AOTMetaAssemblyFiles.size())
        throw std::logic_error("host role table does not match AOTMetaAssemblyFiles");
    std::vector<HostRole> roles;
    for (size_t i = 0; i < HostRoleCount; ++i) {
        if (Content::AOTMetaAssemblyFiles[i] != HostRoleTable[i].fileName)
            throw std::logic_error("host role table does not match AOTMetaAssemblyFiles");
        // The role keeps views of the table's names and copies only the digest, so the table must
        // outlive the roles.
        roles.push_back(
            {HostRoleTable[i].fileName, HostRoleTable[i].library, DigestFromHex(HostRoleTable[i].digestHex)});
    }
    return roles;
}

// One length byte goes before the text; an empty library name is thus a single zero byte.
void AppendText(std::vector<uint8_t>& out, std::string_view text) {
    if (text.size() > 255) throw std::invalid_argument("supplement text longer than 255 bytes");
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads a length-prefixed text; false when it runs past the end.
bool ReadText(std::span<const uint8_t> bytes, size_t& pos, std::string& text) {
    if (pos >= bytes.size()) return false;
    const size_t length = bytes[pos++];
    // pos is already past the length byte and at most the size, so the subtraction cannot wrap.
    if (length > bytes.size() - pos) return false;
    text.assign(reinterpret_cast<const char*>(bytes.data() + pos), length);
    pos += length;
    return true;
}

}  // namespace

// Built on the first call, and tried again on the next one if MakeHostRoles throws. The vector
// never changes afterwards, so pointers from FindHostRole stay valid.
const std::vector<HostRole>& HostRoles() {
    static const std::vector<HostRole> roles = MakeHostRoles();
    return roles;
}

const HostRole* FindHostRole(std::string_view roleFileName) {
    for (const HostRole& role : HostRoles()) {
        if (role.fileName == roleFileName) return &role;
    }
    return nullptr;
}

const Digest& PlaceholderDigest() {
    // SHA-256 of the text "placeholder", as cmake/HostDigests.cmake writes it.
    static const Digest digest =
        DigestFromHex("4097889236a2af26c293033feb964c4cf118c0224e0d063fec0a89e9d0569ef2");
    return digest;
}

std::vector<uint8_t> Write(size_t roleIndex) {
    const auto& roles = HostRoles();
    if (roleIndex >= roles.size()) throw std::out_of_range("no supplement role " + std::to_string(roleIndex));
    const HostRole& role = roles[roleIndex];
    return Write(Contents{std::string(role.fileName), std::string(role.library), role.digest});
}

std::vector<uint8_t> Write(const Contents& contents) {
    std::vector<uint8_t> out(Magic.begin(), Magic.end());
    out.push_back(FormatVersion);
    AppendText(out, contents.roleFileName);
    AppendText(out, contents.library);
    out.insert(out.end(), contents.digest.begin(), contents.digest.end());
    // Covers everything before it, magic included, and goes out low byte first: 0x11223344 is
    // written as 44 33 22 11.
    const uint32_t crc = Crc32(out);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(crc >> shift));
    return out;
}

std::optional<Contents> Parse(std::span<const uint8_t> bytes) {
    // The shortest supplement has two empty texts: 6 + 1 + 1 + 1 + 32 + 4 = 45 bytes. This check
    // keeps the fixed offsets below in range.
    constexpr size_t Fixed = Magic.size() + 1 + 1 + 1 + DigestBytes + CrcBytes;
    if (bytes.size() < Fixed) return std::nullopt;
    if (!std::equal(Magic.begin(), Magic.end(), bytes.begin())) return std::nullopt;
    if (bytes[Magic.size()] != FormatVersion) return std::nullopt;
    const size_t body = bytes.size() - CrcBytes;
    uint32_t crc = 0;
    for (size_t i = 0; i < CrcBytes; ++i) crc |= static_cast<uint32_t>(bytes[body + i]) << (8 * i);
    if (crc != Crc32(bytes.first(body))) return std::nullopt;

    Contents contents;
    size_t pos = Magic.size() + 1;
    const auto fields = bytes.first(body);
    if (!ReadText(fields, pos, contents.roleFileName)) return std::nullopt;
    if (!ReadText(fields, pos, contents.library)) return std::nullopt;
    // Exactly the digest must be left; a longer rest would make the copy below overrun the array.
    if (body - pos != DigestBytes) return std::nullopt;
    std::copy(fields.begin() + static_cast<std::ptrdiff_t>(pos), fields.end(), contents.digest.begin());
    return contents;
}

LoadImageErrorCode Check(std::span<const uint8_t> bytes) {
    const auto contents = Parse(Signing::CodeFileBody(bytes));
    if (!contents) return LoadImageErrorCode::BAD_IMAGE_FORMAT;
    const HostRole* role = FindHostRole(contents->roleFileName);
    // The library is compared before the digest, so DIGEST_DIFFERS means the right library in
    // another build. An empty library name matches only a role the host leaves empty too.
    if (!role || role->library != contents->library) return LoadImageErrorCode::UNKNOWN_LIBRARY;
    if (role->digest != contents->digest) return LoadImageErrorCode::DIGEST_DIFFERS;
    return LoadImageErrorCode::OK;
}

}  // namespace HotUpdate::Supplement
