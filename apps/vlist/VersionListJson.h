#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "framework/version_lists/VersionLists.h"

// The JSON form of the version lists that the vlist tool prints and reads:
// the record property names in record order, a missing text as null.
namespace Vlist {

enum class ListKind : uint8_t { Package, Updatable, ReadOnly, ReadWrite };

std::optional<ListKind> ParseListKind(std::string_view header) noexcept;
std::string_view ListKindName(ListKind kind) noexcept;

using AnyVersionList =
    std::variant<Korvane::Resource::PackageVersionList, Korvane::Resource::UpdatableVersionList,
                 Korvane::Resource::LocalVersionList>;

// Input that is not the JSON form of a list (syntax, a missing key, a value
// of the wrong type or range). The message names the offending place, as
// "'Resources[0].Name' ...".
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using FileKey = std::array<uint8_t, 4>;

// {"kind", "format_version", "file_key", "list"}, indented.
std::string DumpJson(ListKind kind, int formatVersion, const FileKey& fileKey, const AnyVersionList& list);
// The list object alone, compact.
std::string ListJson(const AnyVersionList& list);

struct ParsedList {
    ListKind kind{};
    AnyVersionList list;
    std::optional<FileKey> fileKey;        // the wrapper's "file_key", when given
    std::optional<uint8_t> formatVersion;  // the wrapper's "format_version", when given
};

// Takes the wrapper or the bare list object and builds the records of the
// kind given, else of the wrapper's "kind", through their constructors.
// JsonError for malformed input, for a wrapper kind that contradicts the one
// given, for no kind at all, and for anything the kind cannot hold (a field
// or records of another kind's list, which would be lost); the records' own
// refusals (a bad name) come as JsonError naming the record.
ParsedList ParseJson(std::string_view text, std::optional<ListKind> kind);

// Format version 1 reads no asset without a name back (the slot that
// version 0 leaves for an asset no resource holds): JsonError naming it.
void CheckWritable(const AnyVersionList& list, int formatVersion);

std::optional<FileKey> ParseFileKey(std::string_view hex) noexcept;
std::string FileKeyHex(const FileKey& key);

}  // namespace Vlist
