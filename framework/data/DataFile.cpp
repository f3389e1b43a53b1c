/*
 * Finds a text or byte array inside a std::any, whether held by value, as shared_ptr<const T> or
 * as shared_ptr<T>. std::any_cast matches only the exact type, so the templates here probe each
 * form in turn. Held lends a pointer into the data, good only while its owner keeps it, whereas
 * SharedOf returns a share of the ownership. TypeNameOf serves messages about data of other kinds.
 */
#include "framework/data/DataFile.h"

#include <cxxabi.h>

#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"

namespace Korvane::DataFile {

namespace {
template <class T>
const T* Held(const std::any& data) noexcept {
    if (const auto* value = std::any_cast<T>(&data)) return value;
    // A null shared pointer ends the search here with nullptr, the same answer as for a foreign
    // type; HoldsNull tells the two apart.
    if (const auto* shared = std::any_cast<std::shared_ptr<const T>>(&data)) return shared->get();
    if (const auto* shared = std::any_cast<std::shared_ptr<T>>(&data)) return shared->get();
    return nullptr;
}
}  // namespace

const std::string* TextOf(const std::any& data) noexcept {
    return Held<std::string>(data);
}

std::optional<std::span<const uint8_t>> BytesOf(const std::any& data) noexcept {
    // An empty array still gives an engaged optional with an empty span, unlike nullopt.
    if (const auto* bytes = Held<std::vector<uint8_t>>(data)) return std::span<const uint8_t>(*bytes);
    return std::nullopt;
}

namespace {
template <class T>
std::shared_ptr<const T> SharedOf(const std::any& data) {
    if (const auto* shared = std::any_cast<std::shared_ptr<const T>>(&data)) return *shared;
    if (const auto* shared = std::any_cast<std::shared_ptr<T>>(&data)) return *shared;
    // Only this form copies the content, so that the result can outlive the any.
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
    // __cxa_demangle allocates with malloc; name already has its own copy.
    std::free(demangled);
    std::string dotted;
    dotted.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "::") == 0) {
            dotted += '.';
            // Skips the second colon: "A::B" becomes "A.B".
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

}  // namespace Korvane::DataFile
