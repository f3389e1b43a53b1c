/*
 * Reads a 64-bit little-endian ELF image straight from its bytes, to find its build id and content
 * version and to tell when it was cut short. Inspect checks that both header tables lie within the
 * bytes, then takes the segments in turn and hands note segments to ReadNotes, which fills the
 * same Inspection. Bytes that are no such image come back with an empty refusal. A refusal ends
 * the walk but keeps what earlier notes gave.
 */
#include "platform/hotupdate/ModuleImage.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace HotUpdate::ModuleImage {
namespace {

constexpr size_t MaxVersionBytes = 128;

template <class T>
bool ReadAt(std::span<const uint8_t> bytes, uint64_t offset, T& out) {
    // Subtracting only once the offset is known to fit keeps a huge offset from wrapping round.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// Within [offset, offset + size) of the bytes, overflow-safe.
bool Within(std::span<const uint8_t> bytes, uint64_t offset, uint64_t size) {
    // Of 100 bytes, offset 90 with size 10 passes and with size 11 does not; offset 100 passes
    // only with size 0.
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

std::string Hex(std::span<const uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += Digits[b >> 4];
        text += Digits[b & 15];
    }
    return text;
}

// Printable ASCII only: the text goes into log lines and crash reports.
std::string VersionText(std::span<const uint8_t> desc) {
    std::string text;
    for (uint8_t b : desc) {
        if (b == 0) break;
        // Each byte is judged by itself, so a two-byte UTF-8 letter gives two question marks.
        text += (b >= 0x20 && b < 0x7f) ? static_cast<char>(b) : '?';
        if (text.size() == MaxVersionBytes) break;
    }
    return text;
}

// With an alignment of 4, 5 becomes 8 and 8 stays 8. Callers pass 32-bit sizes, so the addition
// cannot wrap in 64 bits.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Each note is a header, a padded name and a padded description. pos never passes notes.size(),
// which the unsigned subtractions rely on. A size that claims more than is left ends the walk
// quietly.
void ReadNotes(std::span<const uint8_t> notes, uint64_t alignment, Inspection& inspection) {
    uint64_t pos = 0;
    while (notes.size() - pos >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr header;
        std::memcpy(&header, notes.data() + pos, sizeof header);
        pos += sizeof header;
        const uint64_t nameSize = AlignUp(header.n_namesz, alignment);
        if (nameSize > notes.size() - pos) return;
        const auto name = notes.subspan(pos, header.n_namesz);
        pos += nameSize;
        const uint64_t descSize = AlignUp(header.n_descsz, alignment);
        if (header.n_descsz > notes.size() - pos) return;
        const auto desc = notes.subspan(pos, header.n_descsz);
        // The last description may lack its padding. With 6 bytes left, a description of 5 pads to
        // 8, so pos goes to the end instead of past it.
        pos = descSize > notes.size() - pos ? notes.size() : pos + descSize;

        const auto named = [&](const char* owner) {
            // The stored name size counts the terminating null, so GNU is four bytes.
            const size_t length = std::strlen(owner) + 1;
            return name.size() == length && std::memcmp(name.data(), owner, length) == 0;
        };
        if (named("GNU") && header.n_type == NT_GNU_BUILD_ID && inspection.buildId.empty()) {
            inspection.buildId = Hex(desc.first(std::min<size_t>(desc.size(), 64)));
        } else if (named(NoteOwner) && header.n_type == ContentVersionNote &&
                   inspection.contentVersion.empty()) {
            inspection.contentVersion = VersionText(desc);
        }
    }
}

}  // namespace

Inspection Inspect(std::span<const uint8_t> bytes) {
    Inspection inspection;
    Elf64_Ehdr header;
    if (!ReadAt(bytes, 0, header)) return inspection;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB)
        return inspection;
    // Program headers of another size: the loader refuses them itself.
    if (header.e_phentsize != sizeof(Elf64_Phdr)) return inspection;
    if (!Within(bytes, header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr))) {
        inspection.refusal = "its program headers reach past the end of its " + std::to_string(bytes.size()) +
                             " bytes (truncated)";
        return inspection;
    }
    // The section headers come last in the file: cut off, the module was cut
    // short even where the loader itself would not notice.
    if (header.e_shoff != 0 &&
        !Within(bytes, header.e_shoff,
                uint64_t{std::max<uint16_t>(header.e_shnum, 1)} * header.e_shentsize)) {
        inspection.refusal = "its section headers reach past the end of its " + std::to_string(bytes.size()) +
                             " bytes (truncated)";
        return inspection;
    }
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        // The result needs no test: the whole table was found to lie within the bytes above.
        ReadAt(bytes, header.e_phoff + uint64_t{i} * sizeof(Elf64_Phdr), segment);
        if (!Within(bytes, segment.p_offset, segment.p_filesz)) {
            inspection.refusal = "segment " + std::to_string(i) + " reaches past the end of its " +
                                 std::to_string(bytes.size()) + " bytes (truncated)";
            return inspection;
        }
        // Any alignment other than 8 counts as 4, so AlignUp never divides by zero.
        if (segment.p_type == PT_NOTE)
            ReadNotes(bytes.subspan(segment.p_offset, segment.p_filesz), segment.p_align == 8 ? 8 : 4,
                      inspection);
    }
    return inspection;
}

}  // namespace HotUpdate::ModuleImage
