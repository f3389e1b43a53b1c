/*
 * Converts version lists to JSON and back. Writing goes through one ListWriter template, which
 * DumpJson uses for an indented document with kind, format version and file key around the list,
 * and ListJson for the bare list on one line. ParseJson takes either form: it parses the bytes
 * through CheckedBuilder into a document, settles the list kind, and lets ObjectReader walk the
 * values while the list types' constructors take the results. Bad input ends in a JsonError that
 * names the place. Absent texts and arrays are null in JSON and stay distinct from empty ones in
 * both directions.
 */
#include "apps/vlist/VersionListJson.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <initializer_list>

#include "framework/core/KorvaneException.h"

namespace Vlist {

using namespace Korvane::Resource;

namespace {

// The position of a name is the numeric value of its ListKind. ParseListKind and ListKindName both
// convert by cast, so this order and the enum's must change together.
constexpr std::string_view KindNames[] = {"KVP", "KVU", "KVR", "KVW"};

// ---- writing ---------------------------------------------------------------

template <class Writer>
class ListWriter {
public:
    // Keeps only a reference, so the writer has to outlive this object.
    explicit ListWriter(Writer& writer) : w(writer) {}

    // No text becomes null and an empty text becomes "", which ObjectReader::Text reads back as
    // the same two cases. The length is passed on, so a zero byte inside the text does not end it.
    void Text(const TextView& text) {
        if (text) {
            w.String(text->data(), static_cast<rapidjson::SizeType>(text->size()));
        } else {
            w.Null();
        }
    }
    // A missing array is written as null and an empty one as [], and ObjectReader::Ints keeps them
    // apart again.
    void Ints(IndexView values) {
        if (!values) {
            w.Null();
            return;
        }
        w.StartArray();
        for (const int32_t v : values) w.Int(v);
        w.EndArray();
    }
    void Key(const char* name) { w.Key(name); }
    // The static type of the value picks the overload and with it the JSON type, so a changed
    // return type in a list class can change the output without any edit here.
    void Field(const char* name, const TextView& text) {
        Key(name);
        Text(text);
    }
    void Field(const char* name, IndexView values) {
        Key(name);
        Ints(values);
    }
    void Field(const char* name, int32_t value) {
        Key(name);
        w.Int(value);
    }
    // A byte is written as a number, not as a character.
    void Field(const char* name, uint8_t value) {
        Key(name);
        w.Uint(value);
    }
    void Field(const char* name, bool value) {
        Key(name);
        w.Bool(value);
    }

    template <class Resource>
    void ResourceFields(const Resource& r) {
        // These keys and their order match ResourceFieldsJson. A key renamed on one side only
        // makes the reader report it as missing.
        Field("Name", r.Name());
        Field("Variant", r.Variant());
        Field("Extension", r.Extension());
        Field("LoadType", r.LoadType());
        Field("Length", r.Length());
        Field("HashCode", r.HashCode());
    }

    template <bool Updatable>
    void List(const VersionListDetail::AssetVersionList<Updatable>& list) {
        w.StartObject();
        // When this is false, ReadAssetList returns a default list and does not look at the keys
        // that follow.
        Field("IsValid", list.IsValid());
        Field("ApplicableGameVersion", list.ApplicableGameVersion());
        Field("InternalResourceVersion", list.InternalResourceVersion());
        Key("Assets");
        Array(list.GetAssets(), [&](const auto& asset) {
            w.StartObject();
            Field("Name", asset.Name());
            Field("DependencyAssetIndexes", asset.GetDependencyAssetIndexes());
            w.EndObject();
        });
        Key("Resources");
        Array(list.GetResources(), [&](const auto& resource) {
            w.StartObject();
            ResourceFields(resource);
            // Decided at compile time, because the resources of the other list type need not have
            // these members at all. ReadAssetList refuses the two keys for that type.
            if constexpr (Updatable) {
                Field("ZipLength", resource.ZipLength());
                Field("ZipHashCode", resource.ZipHashCode());
            }
            Field("AssetIndexes", resource.GetAssetIndexes());
            w.EndObject();
        });
        Key("ResourceGroups");
        Array(list.GetResourceGroups(), [&](const auto& group) {
            w.StartObject();
            Field("Name", group.Name());
            Field("ResourceIndexes", group.GetResourceIndexes());
            w.EndObject();
        });
        w.EndObject();
    }

    // The read-only and read-write kinds share this type. It has just the validity and the
    // resources, and ReadLocalList refuses the other keys of the larger lists.
    void List(const LocalVersionList& list) {
        w.StartObject();
        Field("IsValid", list.IsValid());
        Key("Resources");
        Array(list.GetResources(), [&](const auto& resource) {
            w.StartObject();
            ResourceFields(resource);
            w.EndObject();
        });
        w.EndObject();
    }

private:
    // Calls `item` once per record, in order, and each call has to write exactly one JSON value. A
    // null pointer gives null, not [].
    template <class T, class Item>
    void Array(const SharedArray<T>& items, Item item) {
        if (!items) {
            w.Null();
            return;
        }
        w.StartArray();
        for (const T& each : *items) item(each);
        w.EndArray();
    }

    Writer& w;
};

// ---- reading ---------------------------------------------------------------

using Value = rapidjson::Value;

// Reads one JSON object, naming the path of whatever is wrong.
class ObjectReader {
public:
    // The top-level object, under `key` of the document or the document itself.
    ObjectReader(const Value& value, const char* key) : ObjectReader(value, nullptr, key, -1) {}
    // Item `index` of the array under `key` of `parent`.
    ObjectReader(const Value& value, const ObjectReader* parent, const char* key, int64_t index)
        : m_Value(value), m_Parent(parent), m_Key(key), m_Index(index) {
        // Path can be used here because the members are set before the constructor's body runs.
        if (!value.IsObject()) Fail(Path(), "must be an object");
    }

    // Static, so that ParseJson and CheckWritable can report in the same wording without a reader.
    // An empty path stands for the document itself: "the document must be an object."
    [[noreturn]] static void Fail(const std::string& path, const std::string& what) {
        throw JsonError(path.empty() ? "the document " + what + "." : "'" + path + "' " + what + ".");
    }

    // The place in the document, made only for a message.
    std::string Path() const {
        // Climbs through the parents. For the fourth resource under "list", the parent gives
        // "list.Resources", the index makes it "list.Resources[3]", and PathOf adds ".Length" for
        // a field in it.
        std::string path = m_Parent ? m_Parent->PathOf(m_Key) : std::string(m_Key ? m_Key : "");
        if (m_Index >= 0) path += "[" + std::to_string(m_Index) + "]";
        return path;
    }
    std::string PathOf(const char* key) const {
        const std::string path = Path();
        // A bare list has an empty path at the top, and its keys are then named without a leading
        // dot.
        return path.empty() ? key : path + "." + key;
    }

    // A missing key is an error even where null is allowed, so a value that is absent on purpose
    // has to be written as null.
    const Value& Get(const char* key) const {
        const auto member = m_Value.FindMember(key);
        if (member == m_Value.MemberEnd()) Fail(PathOf(key), "is missing");
        return member->value;
    }
    bool Has(const char* key) const { return m_Value.HasMember(key); }

    // Keys of another kind's list would be lost in this one: refused unless
    // they hold nothing (null or an empty array).
    void Refuse(std::initializer_list<const char*> keys, ListKind kind) const {
        for (const char* key : keys) {
            const auto member = m_Value.FindMember(key);
            // A number counts as content even when it is 0: "ZipLength": 0 is refused in a KVP
            // list, while null passes.
            if (member == m_Value.MemberEnd() || member->value.IsNull() ||
                (member->value.IsArray() && member->value.Empty()))
                continue;
            Fail(PathOf(key), "cannot be held by a " + std::string(ListKindName(kind)) + " list");
        }
    }

    OptionalText Text(const char* key) const {
        const Value& v = Get(key);
        if (v.IsNull()) return std::nullopt;
        if (!v.IsString()) Fail(PathOf(key), "must be a string or null");
        // Built from pointer and length, so a text with a zero byte inside keeps its full length.
        return std::string(v.GetString(), v.GetStringLength());
    }
    int32_t Int(const char* key) const {
        const Value& v = Get(key);
        // True only for whole numbers in the signed 32-bit range: 2147483648 is refused, and so is
        // 3.0, which the parser stores as a double. Negative values pass.
        if (!v.IsInt()) Fail(PathOf(key), "must be a 32-bit integer");
        return v.GetInt();
    }
    uint8_t Byte(const char* key) const {
        const Value& v = Get(key);
        // The type test has to come first, since GetUint may only be called on a value that holds
        // an unsigned integer. It also turns away negative numbers.
        if (!v.IsUint() || v.GetUint() > 255) Fail(PathOf(key), "must be an integer from 0 to 255");
        return static_cast<uint8_t>(v.GetUint());
    }
    bool Bool(const char* key) const {
        const Value& v = Get(key);
        if (!v.IsBool()) Fail(PathOf(key), "must be true or false");
        return v.GetBool();
    }
    IntArray Ints(const char* key) const {
        const Value& v = Get(key);
        // Null gives a null pointer, while [] goes on to give an empty vector.
        if (v.IsNull()) return nullptr;
        if (!v.IsArray()) Fail(PathOf(key), "must be an array of integers or null");
        auto values = std::make_shared<std::vector<int32_t>>();
        values->reserve(v.Size());
        for (const Value& item : v.GetArray()) {
            // The message names the array as a whole, not the position of the bad item.
            if (!item.IsInt()) Fail(PathOf(key), "must hold 32-bit integers only");
            values->push_back(item.GetInt());
        }
        return values;
    }
    // An array of objects, each made by `make`; null gives no array.
    template <class T, class Make>
    SharedArray<T> Objects(const char* key, Make make) const {
        const Value& v = Get(key);
        if (v.IsNull()) return nullptr;
        if (!v.IsArray()) Fail(PathOf(key), "must be an array or null");
        std::vector<T> items;
        items.reserve(v.Size());
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            // The item reader points back to this one for its path. That is sound because it lives
            // only for one turn of the loop.
            const ObjectReader item(v[i], this, key, i);
            try {
                items.push_back(make(item));
            } catch (const Korvane::KorvaneException& refused) {
                // The record's constructor refused a value: say which record.
                throw JsonError("'" + item.Path() + "': " + refused.Message());
            }
        }
        // The records become const here; from now on the array can be shared but not changed
        // through this pointer.
        return std::make_shared<const std::vector<T>>(std::move(items));
    }

private:
    const Value& m_Value;
    const ObjectReader* m_Parent;
    const char* m_Key;
    int64_t m_Index;
};

// The fields every resource kind has, read in their order (so that the first
// missing one is the one reported).
struct ResourceFieldsJson {
    // Members are initialised in the order declared here, whatever the order of the initialiser
    // list. Moving one changes which missing key is reported first.
    OptionalText name, variant, extension;
    uint8_t loadType;
    int32_t length, hashCode;

    explicit ResourceFieldsJson(const ObjectReader& r)
        : name(r.Text("Name")),
          variant(r.Text("Variant")),
          extension(r.Text("Extension")),
          loadType(r.Byte("LoadType")),
          length(r.Int("Length")),
          hashCode(r.Int("HashCode")) {}
};

// Serves both list types that have assets and groups. `kind` does not steer the reading; it only
// names the list in the message of a refusal.
template <class List>
List ReadAssetList(const ObjectReader& in, ListKind kind) {
    using Asset = typename List::Asset;
    using Resource = typename List::Resource;
    using ResourceGroup = typename List::ResourceGroup;
    // The key may be left out, and the list then counts as valid. A false value gives a default
    // list, with all other keys left unread and unchecked.
    if (in.Has("IsValid") && !in.Bool("IsValid")) return List();
    OptionalText applicableGameVersion = in.Text("ApplicableGameVersion");
    const int32_t internalResourceVersion = in.Int("InternalResourceVersion");
    auto assets = in.template Objects<Asset>("Assets", [](const ObjectReader& a) {
        // Both keys are read before either value is judged, so each must be present even in an
        // empty slot, with null as its value.
        OptionalText name = a.Text("Name");
        IntArray dependencies = a.Ints("DependencyAssetIndexes");
        // What the dump shows for a format version 0 slot that no resource fills.
        if (!name && !dependencies) return Asset();
        return Asset(std::move(name), std::move(dependencies));
    });
    auto resources = in.template Objects<Resource>("Resources", [kind](const ObjectReader& r) {
        ResourceFieldsJson f(r);
        if constexpr (std::is_same_v<List, UpdatableVersionList>) {
            // Read into locals because the order in which call arguments are evaluated is not
            // fixed. This way a missing "ZipLength" is reported before a missing "ZipHashCode" or
            // "AssetIndexes".
            const int32_t zipLength = r.Int("ZipLength");
            const int32_t zipHashCode = r.Int("ZipHashCode");
            return Resource(std::move(f.name), std::move(f.variant), std::move(f.extension), f.loadType,
                            f.length, f.hashCode, zipLength, zipHashCode, r.Ints("AssetIndexes"));
        } else {
            r.Refuse({"ZipLength", "ZipHashCode"}, kind);
            return Resource(std::move(f.name), std::move(f.variant), std::move(f.extension), f.loadType,
                            f.length, f.hashCode, r.Ints("AssetIndexes"));
        }
    });
    auto groups = in.template Objects<ResourceGroup>("ResourceGroups", [](const ObjectReader& g) {
        // A local for the same reason: "Name" is looked up before "ResourceIndexes".
        OptionalText name = g.Text("Name");
        return ResourceGroup(std::move(name), g.Ints("ResourceIndexes"));
    });
    return List(std::move(applicableGameVersion), internalResourceVersion, std::move(assets),
                std::move(resources), std::move(groups));
}

LocalVersionList ReadLocalList(const ObjectReader& in, ListKind kind) {
    // Comes before the IsValid test, so keys with content from another kind are refused even in a
    // list marked as not valid.
    in.Refuse({"ApplicableGameVersion", "InternalResourceVersion", "Assets", "ResourceGroups"}, kind);
    if (in.Has("IsValid") && !in.Bool("IsValid")) return LocalVersionList();
    return LocalVersionList(
        in.Objects<LocalVersionList::Resource>("Resources", [kind](const ObjectReader& r) {
            // Checked before the resource's own fields: a package resource pasted into a KVR list
            // is reported for the key that does not belong there, not for some missing field.
            r.Refuse({"ZipLength", "ZipHashCode", "AssetIndexes"}, kind);
            ResourceFieldsJson f(r);
            return LocalVersionList::Resource(std::move(f.name), std::move(f.variant), std::move(f.extension),
                                              f.loadType, f.length, f.hashCode);
        }));
}

// Hands the reader's events to the document. The reader validates the raw
// bytes but writes an escaped lone low surrogate ("\udc00") as is, which is
// no UTF-8; it is refused as a lone high one is.
struct CheckedBuilder {
    rapidjson::Document& document;
    bool loneSurrogate = false;

    using SizeType = rapidjson::SizeType;
    bool Valid(const char* text, SizeType length) {
        for (SizeType i = 0; i + 1 < length; ++i) {
            if (static_cast<unsigned char>(text[i]) == 0xED &&
                static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
                // Returning false only tells the reader to stop, and its error then says no more
                // than that. The flag lets ParseJson give the real reason.
                loneSurrogate = true;
                return false;
            }
        }
        return true;
    }
    bool Null() { return document.Null(); }
    bool Bool(bool value) { return document.Bool(value); }
    bool Int(int value) { return document.Int(value); }
    bool Uint(unsigned value) { return document.Uint(value); }
    bool Int64(int64_t value) { return document.Int64(value); }
    bool Uint64(uint64_t value) { return document.Uint64(value); }
    bool Double(double value) { return document.Double(value); }
    // Part of the handler interface. The reader calls it only when numbers are parsed as strings,
    // a flag that ParseJson does not set.
    bool RawNumber(const char* text, SizeType length, bool copy) {
        return document.RawNumber(text, length, copy);
    }
    bool String(const char* text, SizeType length, bool copy) {
        return Valid(text, length) && document.String(text, length, copy);
    }
    bool StartObject() { return document.StartObject(); }
    // Object keys can hold escapes as well, so they get the same check as string values.
    bool Key(const char* text, SizeType length, bool copy) {
        return Valid(text, length) && document.Key(text, length, copy);
    }
    bool EndObject(SizeType count) { return document.EndObject(count); }
    bool StartArray() { return document.StartArray(); }
    bool EndArray(SizeType count) { return document.EndArray(count); }
};

// Takes both letter cases; -1 marks any other character, which ParseFileKey turns into no key.
int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The match is exact, so "kvp" names no kind.
std::optional<ListKind> ParseListKind(std::string_view header) noexcept {
    for (size_t i = 0; i < std::size(KindNames); ++i) {
        if (header == KindNames[i]) return static_cast<ListKind>(i);
    }
    return std::nullopt;
}

// The value is used as an index without a check, so it has to be one of the four kinds.
std::string_view ListKindName(ListKind kind) noexcept {
    return KindNames[static_cast<size_t>(kind)];
}

void CheckWritable(const AnyVersionList& list, int formatVersion) {
    // Only format version 1 demands asset names. In version 0 a slot may have none, and
    // ReadAssetList accepts such slots.
    if (formatVersion != 1) return;
    std::visit(
        [](const auto& l) {
            // Local lists have no assets, and GetAssets would not compile for them, hence the
            // compile-time test.
            if constexpr (!std::is_same_v<std::decay_t<decltype(l)>, LocalVersionList>) {
                const auto& assets = l.GetAssets();
                // The pointer is tested before the size, so a list without an asset array passes.
                for (size_t i = 0; assets && i < assets->size(); ++i) {
                    if (!(*assets)[i].Name()) {
                        ObjectReader::Fail("Assets[" + std::to_string(i) + "].Name",
                                           "must be a name for format version 1");
                    }
                }
            }
        },
        list);
}

std::optional<FileKey> ParseFileKey(std::string_view hex) noexcept {
    // Two digits per byte: the loop below indexes `hex` by the size of the key, so this length and
    // FileKey must change together.
    if (hex.size() != 8) return std::nullopt;
    FileKey key{};
    for (size_t i = 0; i < key.size(); ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit of a pair is the high half: "a7" gives 10 * 16 + 7 = 167.
        key[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return key;
}

std::string FileKeyHex(const FileKey& key) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t b : key) {
        // Each byte gives two digits, so the leading zero stays (15 becomes "0f") and ParseFileKey
        // can read the result back.
        hex += Digits[b >> 4];
        hex += Digits[b & 15];
    }
    return hex;
}

std::string DumpJson(ListKind kind, int formatVersion, const FileKey& fileKey, const AnyVersionList& list) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    // Keeps the numbers of an index array on one line instead of giving each its own.
    writer.SetFormatOptions(rapidjson::kFormatSingleLineArray);
    writer.StartObject();
    writer.Key("kind");
    const std::string_view name = ListKindName(kind);
    writer.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    writer.Key("format_version");
    writer.Int(formatVersion);
    writer.Key("file_key");
    writer.String(FileKeyHex(fileKey).c_str());
    writer.Key("list");
    ListWriter listWriter(writer);
    // The alternative held by the variant picks the List overload, while `kind` above is written
    // as given. The caller has to pass a pair that belongs together.
    std::visit([&](const auto& l) { listWriter.List(l); }, list);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// Without the keys around it the output names no kind, so ParseJson can read it back only when the
// caller passes one.
std::string ListJson(const AnyVersionList& list) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    ListWriter listWriter(writer);
    std::visit([&](const auto& l) { listWriter.List(l); }, list);
    return std::string(buffer.GetString(), buffer.GetSize());
}

ParsedList ParseJson(std::string_view text, std::optional<ListKind> kind) {
    rapidjson::Document document;
    rapidjson::ParseResult result;
    bool loneSurrogate = false;
    // Iterative, so that deep nesting never runs out of stack.
    auto generate = [&](rapidjson::Document& target) {
        CheckedBuilder builder{target};
        rapidjson::MemoryStream bytes(text.data(), text.size());
        // The stream reads by length, so `text` needs no terminating zero, and the encoded stream
        // skips a UTF-8 byte order mark at the start.
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
        rapidjson::Reader reader;
        result = reader.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
            stream, builder);
        // The builder ends with this call, so its flag is copied out for the message below.
        loneSurrogate = builder.loneSurrogate;
        return !result.IsError();
    };
    // Populate takes over the parsed root only when `generate` returns true, so after an error the
    // document must not be used; the check that follows sees to that.
    document.Populate(generate);
    if (result.IsError()) {
        const std::string reason =
            loneSurrogate ? "Lone surrogate escape in string." : rapidjson::GetParseError_En(result.Code());
        throw JsonError("no JSON: " + reason + " (at byte " + std::to_string(result.Offset()) + ")");
    }
    // The member lookups below may only be made on an object.
    if (!document.IsObject()) ObjectReader::Fail("", "must be an object");
    ParsedList parsed;
    const Value* list = &document;
    const char* path = nullptr;
    // The "list" key tells the two forms apart. Without it the document itself is read as the
    // list, and "kind", "file_key" and "format_version" are not looked at.
    if (document.HasMember("list")) {
        list = &document["list"];
        path = "list";
        const auto key = document.FindMember("file_key");
        if (key != document.MemberEnd()) {
            if (!key->value.IsString()) ObjectReader::Fail("file_key", "must be 8 hex digits");
            parsed.fileKey =
                ParseFileKey(std::string_view(key->value.GetString(), key->value.GetStringLength()));
            // A key that is present but malformed is an error; one left out leaves parsed.fileKey
            // as it was initialised.
            if (!parsed.fileKey) ObjectReader::Fail("file_key", "must be 8 hex digits");
        }
        if (const auto named = document.FindMember("kind"); named != document.MemberEnd()) {
            const auto read = named->value.IsString()
                                  ? ParseListKind(std::string_view(named->value.GetString(),
                                                                   named->value.GetStringLength()))
                                  : std::nullopt;
            if (!read) ObjectReader::Fail("kind", "must be KVP, KVU, KVR or KVW");
            // A kind given by the caller does not override the document's: the two must agree.
            // With only one of them present, that one is used.
            if (kind && *kind != *read)
                ObjectReader::Fail("kind", "is " + std::string(ListKindName(*read)) + ", not the " +
                                               std::string(ListKindName(*kind)) + " asked for");
            kind = read;
        }
        if (const auto version = document.FindMember("format_version"); version != document.MemberEnd()) {
            // Anything but the whole numbers 0 and 1 is refused, so the cast to a byte below loses
            // nothing.
            if (!version->value.IsUint() || version->value.GetUint() > 1)
                ObjectReader::Fail("format_version", "must be 0 or 1");
            parsed.formatVersion = static_cast<uint8_t>(version->value.GetUint());
        }
    }
    if (!kind) throw JsonError("the document names no list kind (\"kind\"); give --kind.");
    parsed.kind = *kind;
    // With a null path the messages name keys from the top, as in 'Assets'; otherwise they start
    // with "list.". The reader refers into `document`, which lives until the function returns, and
    // the texts are copied out of it.
    const ObjectReader in(*list, path);
    switch (*kind) {
        case ListKind::Package:
            parsed.list = ReadAssetList<PackageVersionList>(in, *kind);
            break;
        case ListKind::Updatable:
            parsed.list = ReadAssetList<UpdatableVersionList>(in, *kind);
            break;
        case ListKind::ReadOnly:
        // Both kinds give the same type, so only parsed.kind still tells them apart afterwards.
        case ListKind::ReadWrite:
            parsed.list = ReadLocalList(in, *kind);
            break;
    }
    return parsed;
}

}  // namespace Vlist
