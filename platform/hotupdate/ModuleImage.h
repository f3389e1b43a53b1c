#pragma once

#include <cstdint>
#include <span>
#include <string>

// What a code module's bytes say of themselves, read without loading them.
namespace HotUpdate::ModuleImage {

// ELF note of a code module that carries its content version (the text of
// the note's description): owner name and type.
inline constexpr const char* NoteOwner = "Veldmark";
inline constexpr uint32_t ContentVersionNote = 1;

struct Inspection {
    // Hex text of the GNU build-id note; empty when there is none.
    std::string buildId;
    // The content-version note's text; empty when there is none.
    std::string contentVersion;
    // Why the bytes must not reach the loader: an ELF image of this machine
    // whose header tables or a segment reach past the end of the bytes (the
    // loader would map a cut segment and fault on the missing pages). Empty
    // otherwise; bytes that are no such image at all are left to the loader
    // to refuse.
    std::string refusal;
};

Inspection Inspect(std::span<const uint8_t> bytes);

}  // namespace HotUpdate::ModuleImage
