#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::IO {
class BinaryReader;
}

// What the data services accept as file content: a text or a byte array,
// held by value or shared, inside a std::any.
namespace Korvane::DataFile {

using SharedText = std::shared_ptr<const std::string>;
using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// The text a data object holds, or nullptr when it holds no text.
const std::string* TextOf(const std::any& data) noexcept;
// The bytes a data object holds, or nothing when it holds no byte array.
std::optional<std::span<const uint8_t>> BytesOf(const std::any& data) noexcept;
// The same as shared data, for slices that keep it: the held shared pointer,
// or a shared copy of a text or array held by value; null for other data.
SharedText SharedTextOf(const std::any& data);
SharedBytes SharedBytesOf(const std::any& data);
// The name of the held value's class, for messages ("" for an empty any).
std::string TypeNameOf(const std::any& data);

// True when the asset name ends with ".bytes" (letter case counts), the
// ending that selects a file's binary form.
bool HasBytesExtension(std::string_view assetName) noexcept;

// A string of the binary forms: a 7-bit encoded byte count, then that many
// bytes of UTF-8 (invalid sequences become U+FFFD). A negative count or one
// beyond the bytes left throws before anything is allocated.
std::string ReadString(Engine::IO::BinaryReader& reader);
// The same string as a view into `bytes` (the stream's own bytes, read by
// `reader`), moving the stream past it. Invalid UTF-8 is replaced into
// `scratch`, which the view then refers to.
std::string_view ReadStringView(Engine::IO::BinaryReader& reader, std::span<const uint8_t> bytes,
                                std::string& scratch);
// A 7-bit encoded count of items that each take at least `minItemBytes`
// bytes; a negative count or one that the bytes left cannot hold throws.
int32_t ReadCount(Engine::IO::BinaryReader& reader, int64_t minItemBytes);

}  // namespace Korvane::DataFile
