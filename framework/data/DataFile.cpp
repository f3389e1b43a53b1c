#include "framework/data/DataFile.h"

#include <cxxabi.h>

#include <typeinfo>

#include "framework/core/Utf8.h"
#include "framework/core/Utility.h"
#include "framework/version_lists/BinaryExtension.h"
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

std::string TypeNameOf(const std::any& data) {
    if (!data.has_value()) return {};
    int status = 0;
    char* demangled = abi::__cxa_demangle(data.type().name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : data.type().name();
    std::free(demangled);
    return name;
}

bool HasBytesExtension(std::string_view assetName) noexcept {
    return assetName.ends_with(".bytes");
}

int32_t ReadCount(Engine::IO::BinaryReader& reader, int64_t minItemBytes) {
    const int32_t count = BinaryExtension::Read7BitEncodedInt32(reader);
    if (count < 0) throw Engine::IO::IOException(Utility::Text::Format("Count '{0}' is invalid.", count));
    if (count * minItemBytes > reader.RemainingBytes()) throw Engine::IO::EndOfStreamException();
    return count;
}

namespace {
int32_t ReadStringLength(Engine::IO::BinaryReader& reader) {
    const int32_t length = BinaryExtension::Read7BitEncodedInt32(reader);
    if (length < 0) throw Engine::IO::IOException(Utility::Text::Format("String length '{0}' is invalid.", length));
    if (length > reader.RemainingBytes()) throw Engine::IO::EndOfStreamException();
    return length;
}
}  // namespace

std::string_view ReadStringView(Engine::IO::BinaryReader& reader, std::span<const uint8_t> bytes,
                                std::string& scratch) {
    const int32_t length = ReadStringLength(reader);
    Engine::IO::Stream& stream = reader.BaseStream();
    const int64_t position = stream.Position();
    std::string_view text(reinterpret_cast<const char*>(bytes.data()) + position, static_cast<size_t>(length));
    stream.Position(position + length);
    if (Utf8::IsValid(text)) return text;
    scratch = Utf8::Sanitize(text);
    return scratch;
}

std::string ReadString(Engine::IO::BinaryReader& reader) {
    const int32_t length = ReadStringLength(reader);
    std::string text(static_cast<size_t>(length), '\0');
    reader.ReadBytes(std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
    if (!Utf8::IsValid(text)) text = Utf8::Sanitize(text);
    return text;
}

}  // namespace Korvane::DataFile
