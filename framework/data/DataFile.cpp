#include "framework/data/DataFile.h"

#include <cxxabi.h>

#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "framework/core/KorvaneException.h"
#include "framework/core/Utf8.h"
#include "framework/core/Utility.h"
#include "framework/version_lists/ByteStream.h"

namespace Korvane::DataFile {

namespace {
template <class T>
const T* Held(const std::any& data) noexcept {
    if (const auto* value = std::any_cast<T>(&data)) return value;
    if (const auto* shared = std::any_cast<std::shared_ptr<const T>>(&data)) return shared->get();
    if (const auto* shared = std::any_cast<std::shared_ptr<T>>(&data)) return shared->get();
    return nullptr;
}
}  // namespace

const std::string* TextOf(const std::any& data) noexcept {
    return Held<std::string>(data);
}

std::optional<std::span<const uint8_t>> BytesOf(const std::any& data) noexcept {
    if (const auto* bytes = Held<std::vector<uint8_t>>(data)) return std::span<const uint8_t>(*bytes);
    return std::nullopt;
}

namespace {
template <class T>
std::shared_ptr<const T> SharedOf(const std::any& data) {
    if (const auto* shared = std::any_cast<std::shared_ptr<const T>>(&data)) return *shared;
    if (const auto* shared = std::any_cast<std::shared_ptr<T>>(&data)) return *shared;
    if (const auto* value = std::any_cast<T>(&data)) return std::make_shared<const T>(*value);
    return nullptr;
}
}  // namespace

SharedText SharedTextOf(const std::any& data) {
    return SharedOf<std::string>(data);
}

SharedBytes SharedBytesOf(const std::any& data) {
    return SharedOf<std::vector<uint8_t>>(data);
}

namespace {
template <class T>
bool HoldsNull(const std::any& data) noexcept {
    const auto* shared = std::any_cast<std::shared_ptr<const T>>(&data);
    const auto* mutableShared = std::any_cast<std::shared_ptr<T>>(&data);
    return (shared && !*shared) || (mutableShared && !*mutableShared);
}
}  // namespace

std::string TypeNameOf(const std::any& data) {
    if (!data.has_value() || HoldsNull<std::string>(data) || HoldsNull<std::vector<uint8_t>>(data)) {
        throw std::invalid_argument("Data is invalid.");
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(data.type().name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : data.type().name();
    std::free(demangled);
    std::string dotted;
    dotted.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "::") == 0) {
            dotted += '.';
            ++i;
        } else {
            dotted += name[i];
        }
    }
    return dotted;
}

bool HasBytesExtension(std::string_view assetName) noexcept {
    return assetName.ends_with(".bytes");
}

namespace {
// Most content text is ASCII, which needs no further check; eight bytes at
// a time tell.
bool IsValidText(std::string_view text) noexcept {
    constexpr uint64_t highBits = 0x8080808080808080u;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & highBits) return Utf8::IsValid(text);
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return Utf8::IsValid(text);
    return true;
}
}  // namespace

void Cursor::Seek(int64_t position) {
    if (position < 0 || position > static_cast<int64_t>(m_Bytes.size()))
        throw Engine::IO::EndOfStreamException();
    m_Position = static_cast<size_t>(position);
}

uint8_t Cursor::ReadByte() {
    if (m_Position == m_Bytes.size()) throw Engine::IO::EndOfStreamException();
    return m_Bytes[m_Position++];
}

int32_t Cursor::ReadInt32() {
    if (Remaining() < 4) throw Engine::IO::EndOfStreamException();
    const uint8_t* p = m_Bytes.data() + m_Position;
    m_Position += 4;
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

int32_t Cursor::Read7BitEncodedInt32Slow() {
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        const uint8_t b = ReadByte();
        value |= static_cast<uint32_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return static_cast<int32_t>(value);
    }
    throw KorvaneException("7 bit encoded int is invalid.");
}

int32_t Cursor::ReadCount(int64_t minItemBytes) {
    const int32_t count = Read7BitEncodedInt32();
    if (count < 0) throw Engine::IO::IOException(Utility::Text::Format("Count '{0}' is invalid.", count));
    if (count * minItemBytes > static_cast<int64_t>(Remaining())) throw Engine::IO::EndOfStreamException();
    return count;
}

std::string_view Cursor::ReadString(std::string& scratch) {
    const int32_t length = Read7BitEncodedInt32();
    if (length < 0)
        throw Engine::IO::IOException(Utility::Text::Format("String length '{0}' is invalid.", length));
    if (static_cast<size_t>(length) > Remaining()) throw Engine::IO::EndOfStreamException();
    const std::string_view text(reinterpret_cast<const char*>(m_Bytes.data()) + m_Position,
                                static_cast<size_t>(length));
    m_Position += static_cast<size_t>(length);
    if (IsValidText(text)) return text;
    scratch = Utf8::Sanitize(text);
    return scratch;
}

}  // namespace Korvane::DataFile
