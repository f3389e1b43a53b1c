/*
 * Builds, signs, reads and indexes package manifests: JSON bodies followed by a text trailer that
 * holds a signature. Reading checks the signature over the raw bytes first, then streams the JSON
 * into the model, then indexes file names and asset locations and refuses repeats. Writing runs
 * the other way: PackageWriter collects payloads under names made from their SHA-256, serialises
 * and signs the model, and writes everything to a folder. The text checks return an empty string
 * on success and the reason otherwise; both directions share them and the signed-message layout,
 * so reader and writer must change together.
 */
#include "platform/packages/ContentFormat.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/packages/Signing.h"

namespace Packages::Format {
namespace {

// Upper-case digits are refused, so a digest has a single spelling and can be compared as plain
// text, as FinishFile does with the file name.
bool IsLowerHex(std::string_view text, size_t length) {
    static constexpr auto kHex = [] {
        std::array<bool, 256> table{};
        for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
        for (char c = 'a'; c <= 'f'; ++c) table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    if (text.size() != length) return false;
    bool all = true;
    // The table is indexed by unsigned char because a plain char may be negative for bytes from
    // 0x80 up.
    for (const char c : text) all &= kHex[static_cast<unsigned char>(c)];
    return all;
}

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF);
// ASCII runs are skipped eight bytes at a time.
bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            // The memcpy reads a word from an address of any alignment. A set top bit in one of
            // the eight bytes marks a non-ASCII byte; the code below then takes one character and
            // the loop tries the fast path again.
            uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        // min is the smallest code point that needs this many bytes, so a smaller decoded value is
        // an overlong form. The two bytes c0 80 decode to 0, which is below 0x80, and are refused.
        uint32_t min = 0, value = 0;
        if ((c & 0xe0) == 0xc0) {
            length = 2, min = 0x80, value = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3, min = 0x800, value = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4, min = 0x10000, value = c & 0x07;
        } else {
            // A continuation byte (0x80 to 0xbf) cannot start a character, and neither can 0xf8 or
            // above.
            return false;
        }
        // A character cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (end - p < length) return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            // Each continuation byte adds six bits. For e2 82 ac the value goes from 2 to 0x82 to
            // 0x20ac, which is at least 0x800 and so passes as a three-byte form.
            value = value << 6 | (p[i] & 0x3f);
        }
        if (value < min || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
        p += length;
    }
    return true;
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast a signed char from 0x80 up would be negative, compare below 0x20, and
        // make UTF-8 text look like control characters.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7f;
    });
}

// Returns an empty string when the text passes. The limit counts bytes, not characters, and the
// offending text goes through Quote so that a control character never reaches the message raw.
std::string CheckText(std::string_view text, std::string_view what, size_t maxBytes, bool mayBeEmpty) {
    if (text.empty() && !mayBeEmpty) return std::string(what) + " is empty";
    if (text.size() > maxBytes)
        return std::string(what) + " " + Quote(text) + " is longer than " + std::to_string(maxBytes) +
               " bytes";
    if (HasControl(text)) return std::string(what) + " " + Quote(text) + " holds a control character";
    return {};
}

// A SAX reader of the manifest body straight into the model: one pass, no
// document tree, nesting bounded so the recursive parser stays shallow.
class BodyReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, BodyReader> {
public:
    explicit BodyReader(Manifest& out) : m_Out(out) {}
    // Holds the first failure. ParseManifestBody prefers it to the reader's own error, which would
    // tell no more than that the handler stopped the parse.
    std::string error;

    // Null, booleans, negative numbers and fractions arrive as Kind::Other, which no known member
    // accepts, so a null is refused there instead of counting as absent. Under an unknown key they
    // are ignored.
    bool Null() { return Scalar(Kind::Other, 0, {}); }
    bool Bool(bool) { return Scalar(Kind::Other, 0, {}); }
    bool Int(int value) {
        return value < 0 ? Scalar(Kind::Other, 0, {}) : Scalar(Kind::Uint, unsigned(value), {});
    }
    bool Uint(unsigned value) { return Scalar(Kind::Uint, value, {}); }
    bool Int64(int64_t value) {
        return value < 0 ? Scalar(Kind::Other, 0, {}) : Scalar(Kind::Uint, uint64_t(value), {});
    }
    bool Uint64(uint64_t value) { return Scalar(Kind::Uint, value, {}); }
    // RapidJSON reports 1.0 and integers too large for 64 bits as doubles, so both are refused
    // where a whole number is wanted.
    bool Double(double) { return Scalar(Kind::Other, 0, {}); }
    // The view points into the reader's buffer and holds for this call, which is why the value
    // handlers copy the text into the model.
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return Scalar(Kind::String, 0, std::string_view(text, length));
    }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        // Keys inside a skipped value must not touch m_Key, which still belongs to the member that
        // started the skip.
        if (m_Skip) return true;
        const std::string_view key(text, length);
        // Names are matched per level, so "FileName" at the root is as unknown as a misspelt key.
        // Starting from Unknown keeps the value of an unrecognised key from landing in the member
        // named before it.
        m_Key = Field::Unknown;
        switch (m_Where) {
            case Where::Root:
                if (key == "FormatVersion")
                    m_Key = Field::FormatVersion;
                else if (key == "PackageName")
                    m_Key = Field::PackageName;
                else if (key == "PackageVersion")
                    m_Key = Field::PackageVersion;
                else if (key == "Sequence")
                    m_Key = Field::Sequence;
                else if (key == "Files")
                    m_Key = Field::Files;
                break;
            case Where::File:
                if (key == "FileName")
                    m_Key = Field::FileName;
                else if (key == "FileSize")
                    m_Key = Field::FileSize;
                else if (key == "FileCRC")
                    m_Key = Field::FileCRC;
                else if (key == "FileHash")
                    m_Key = Field::FileHash;
                else if (key == "Tags")
                    m_Key = Field::Tags;
                else if (key == "Assets")
                    m_Key = Field::Assets;
                break;
            case Where::Asset:
                if (key == "AssetPath")
                    m_Key = Field::AssetPath;
                else if (key == "Address")
                    m_Key = Field::Address;
                else if (key == "Kind")
                    m_Key = Field::Kind;
                break;
            default:
                break;
        }
        return true;
    }

    bool StartObject() {
        // While skipping, just the depth is tracked; m_Where stays at the object that holds the
        // unknown member.
        if (m_Skip) return Deeper();
        switch (m_Where) {
            case Where::Start:
                m_Where = Where::Root;
                return true;
            case Where::Files:
                // The entry is added before its members are known, and File() reaches it as the
                // last element until the next one starts. The flags are cleared along with it, so
                // members seen in the previous file do not count for this one.
                m_Out.Files.emplace_back();
                m_File = {};
                m_Where = Where::File;
                return true;
            case Where::Assets:
                File().Assets.emplace_back();
                m_Asset = {};
                m_Where = Where::Asset;
                return true;
            case Where::Tags:
                return Fail(FileWhere() + ": a tag must be a string");
            default:
                // At the root, in a file or in an asset, an object is the value of some member.
                // Container skips it for an unknown key and refuses it for a known one.
                return Container();
        }
    }

    bool StartArray() {
        if (m_Skip) return Deeper();
        switch (m_Where) {
            case Where::Start:
                return Fail("manifest must be a JSON object");
            case Where::Root:
                // "Files" is the one root member that takes an array; an array under another known
                // key ends in that member's own type error.
                if (m_Key != Field::Files) return Container();
                // Set when the array opens, so an empty list of files is accepted while a missing
                // one is refused in FinishRoot.
                m_HasFiles = true;
                m_Where = Where::Files;
                return true;
            case Where::File:
                if (m_Key == Field::Tags) {
                    m_Where = Where::Tags;
                    return true;
                }
                if (m_Key == Field::Assets) {
                    m_Where = Where::Assets;
                    return true;
                }
                return Container();
            case Where::Files:
                return Fail(FileWhere() + ": must be an object");
            case Where::Tags:
                return Fail(FileWhere() + ": a tag must be a string");
            case Where::Assets:
                return Fail(FileWhere() + ": an asset must be an object");
            default:
                return Container();
        }
    }

    bool EndObject(rapidjson::SizeType) {
        // The container that began the skip counts as 1, so the closing bracket that brings the
        // counter to 0 ends the skipped value, and the next key is read normally.
        if (m_Skip) return --m_Skip, true;
        switch (m_Where) {
            case Where::Root:
                m_Where = Where::Done;
                return FinishRoot();
            case Where::File:
                m_Where = Where::Files;
                // Members may come in any order, so whether one is missing can be judged only when
                // the object closes. The same holds for the root and for assets.
                return FinishFile();
            case Where::Asset:
                m_Where = Where::Assets;
                return FinishAsset();
            default:
                return Fail("manifest is malformed");
        }
    }

    bool EndArray(rapidjson::SizeType) {
        if (m_Skip) return --m_Skip, true;
        switch (m_Where) {
            case Where::Files:
                m_Where = Where::Root;
                return true;
            case Where::Tags:
            case Where::Assets:
                m_Where = Where::File;
                return true;
            default:
                return Fail("manifest is malformed");
        }
    }

private:
    // The position in the document. Every state has one fixed parent (Asset in Assets, Assets and
    // Tags in File, File in Files, Files in Root), so closing a container finds the way back
    // without a stack.
    enum class Where { Start, Root, Files, File, Tags, Assets, Asset, Done };
    enum class Field {
        Unknown,
        FormatVersion,
        PackageName,
        PackageVersion,
        Sequence,
        Files,
        FileName,
        FileSize,
        FileCRC,
        FileHash,
        Tags,
        Assets,
        AssetPath,
        Address,
        Kind
    };
    // Uint is a non-negative whole number, the one numeric form the format uses; Other stands for
    // all values that are neither that nor a string, including misplaced containers.
    enum class Kind { Uint, String, Other };
    // Unknown members may nest, but the reader recurses once per level, so the depth is capped: 32
    // containers deep passes, the 33rd fails the parse.
    static constexpr int kMaxSkippedDepth = 32;

    // These flags tell an absent member from one with a default-looking value: a FileSize of 0 is
    // legal, a missing FileSize is not.
    struct FileSeen {
        bool name = false, size = false, crc = false, hash = false;
    };
    // There is no flag for Address because an asset may leave it out.
    struct AssetSeen {
        bool path = false, kind = false;
    };

    // Valid only after a file entry has been started, since back() on an empty vector is
    // undefined.
    ManifestFile& File() { return m_Out.Files.back(); }

    // Returning false makes the reader stop. Callers return this result directly, and the first
    // message is kept if a later one follows.
    bool Fail(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }

    bool Deeper() {
        if (++m_Skip > kMaxSkippedDepth) return Fail("manifest nests too deep");
        return true;
    }

    // An object or array where a known member wants a scalar, or an unknown
    // member's value (skipped).
    bool Container() {
        // The skip starts at 1 for this container itself, and Deeper counts the ones inside it.
        if (m_Key == Field::Unknown) {
            m_Skip = 1;
            return true;
        }
        // Each known member refuses Kind::Other, so this produces the matching "must be a string"
        // or "must be an array" message.
        return Scalar(Kind::Other, 0, {});
    }

    std::string FileWhere() const {
        // The name is used only once it has been read and has passed CheckName. Until then the
        // zero-based position identifies the entry, so the third file appears as "manifest file
        // 2".
        if (m_File.name && !m_Out.Files.empty()) return "manifest file " + Quote(m_Out.Files.back().FileName);
        return "manifest file " + std::to_string(m_Out.Files.empty() ? 0 : m_Out.Files.size() - 1);
    }

    bool Scalar(Kind kind, uint64_t number, std::string_view text) {
        // Scalars inside a skipped value are dropped before the position is looked at.
        if (m_Skip) return true;
        switch (m_Where) {
            case Where::Start:
                return Fail("manifest must be a JSON object");
            case Where::Root:
                return RootValue(kind, number, text);
            case Where::Files:
                return Fail(FileWhere() + ": must be an object");
            case Where::File:
                return FileValue(kind, number, text);
            case Where::Tags: {
                if (kind != Kind::String) return Fail(FileWhere() + ": a tag must be a string");
                // The body scan refuses raw NUL bytes, but a JSON escape can still produce a NUL
                // or another control character, so each decoded text is checked again here.
                if (auto e = CheckText(text, "tag", MaxNameBytes, false); !e.empty())
                    return Fail(FileWhere() + ": " + e);
                File().Tags.emplace_back(text);
                return true;
            }
            case Where::Assets:
                return Fail(FileWhere() + ": an asset must be an object");
            case Where::Asset:
                return AssetValue(kind, text);
            case Where::Done:
                return Fail("manifest is malformed");
        }
        return true;
    }

    // Name and version are merely stored here. FinishRoot checks their content once the whole
    // object has been read.
    bool RootValue(Kind kind, uint64_t number, std::string_view text) {
        switch (m_Key) {
            case Field::FormatVersion:
                // A different version is refused outright instead of being read as far as
                // possible.
                if (kind != Kind::Uint || number != uint64_t(FormatVersion))
                    return Fail("manifest format is not " + std::to_string(FormatVersion));
                m_HasFormat = true;
                return true;
            case Field::PackageName:
                if (kind != Kind::String) return Fail("manifest: \"PackageName\" must be a string");
                m_Out.PackageName.assign(text);
                m_HasName = true;
                return true;
            case Field::PackageVersion:
                if (kind != Kind::String) return Fail("manifest: \"PackageVersion\" must be a string");
                m_Out.PackageVersion.assign(text);
                m_HasVersion = true;
                return true;
            case Field::Sequence:
                if (kind != Kind::Uint) return Fail("manifest: \"Sequence\" must be a whole number");
                m_Out.Sequence = number;
                m_HasSequence = true;
                return true;
            case Field::Files:
                return Fail("manifest: \"Files\" must be an array");
            // An unknown member's scalar is ignored, so extra fields can be added without breaking
            // this reader.
            default:
                return true;
        }
    }

    bool FileValue(Kind kind, uint64_t number, std::string_view text) {
        ManifestFile& file = File();
        switch (m_Key) {
            case Field::FileName:
                if (kind != Kind::String) return Fail(FileWhere() + ": \"FileName\" must be a string");
                file.FileName.assign(text);
                // The name is checked before its flag is set, so FileWhere never quotes a refused
                // name.
                if (auto e = CheckName(file.FileName, "file name"); !e.empty()) return Fail("manifest: " + e);
                m_File.name = true;
                return true;
            case Field::FileSize:
                if (kind != Kind::Uint || number > MaxFileSize)
                    return Fail(FileWhere() + ": \"FileSize\" must be a whole number from 0 to 2^40");
                file.FileSize = number;
                m_File.size = true;
                return true;
            case Field::FileCRC:
                // Eight digits is the zero-padded form that Crc32Text produces; a shorter CRC
                // without leading zeros is refused.
                if (kind != Kind::String || !IsLowerHex(text, 8))
                    return Fail(FileWhere() + ": \"FileCRC\" must be 8 lower-case hex digits");
                file.FileCRC.assign(text);
                m_File.crc = true;
                return true;
            case Field::FileHash:
                if (kind != Kind::String || !IsLowerHex(text, 64))
                    return Fail(FileWhere() + ": \"FileHash\" must be 64 lower-case hex digits");
                file.FileHash.assign(text);
                m_File.hash = true;
                return true;
            case Field::Tags:
                return Fail(FileWhere() + ": \"Tags\" must be an array");
            case Field::Assets:
                return Fail(FileWhere() + ": \"Assets\" must be an array");
            default:
                return true;
        }
    }

    bool AssetValue(Kind kind, std::string_view text) {
        ManifestAsset& asset = File().Assets.back();
        switch (m_Key) {
            case Field::AssetPath:
                if (kind != Kind::String) return Fail(FileWhere() + ": \"AssetPath\" must be a string");
                if (auto e = CheckText(text, "asset path", MaxAssetPathBytes, false); !e.empty())
                    return Fail(FileWhere() + ": " + e);
                asset.AssetPath.assign(text);
                m_Asset.path = true;
                return true;
            case Field::Address:
                if (kind != Kind::String) return Fail(FileWhere() + ": \"Address\" must be a string");
                // The address may be empty, unlike the path. BuildLookup then registers the asset
                // under its path alone.
                if (auto e = CheckText(text, "address", MaxNameBytes, true); !e.empty())
                    return Fail(FileWhere() + ": " + e);
                asset.Address.assign(text);
                return true;
            case Field::Kind:
                if (kind != Kind::String) return Fail(FileWhere() + ": \"Kind\" must be a string");
                if (text == "RawFile") {
                    asset.Kind = AssetKind::RawFile;
                } else if (text == "Scene") {
                    asset.Kind = AssetKind::Scene;
                } else {
                    // The kind has no fallback: an unrecognised one fails the whole manifest,
                    // whereas an unrecognised key is ignored.
                    return Fail(FileWhere() + ": unknown asset kind " + Quote(text));
                }
                m_Asset.kind = true;
                return true;
            default:
                return true;
        }
    }

    bool FinishFile() {
        const ManifestFile& file = File();
        // A missing member gets the same message as one of the wrong type, so each text appears
        // both here and in FileValue.
        if (!m_File.name) return Fail(FileWhere() + ": \"FileName\" must be a string");
        if (!m_File.size) return Fail(FileWhere() + ": \"FileSize\" must be a whole number from 0 to 2^40");
        if (!m_File.crc) return Fail(FileWhere() + ": \"FileCRC\" must be 8 lower-case hex digits");
        if (!m_File.hash) return Fail(FileWhere() + ": \"FileHash\" must be 64 lower-case hex digits");
        // The name carries the digest, so a changed file never reuses a name.
        if (file.FileName.compare(0, 64, file.FileHash) != 0)
            return Fail(FileWhere() + ": the file name does not start with its SHA-256");
        return true;
    }

    bool FinishAsset() {
        if (!m_Asset.path) return Fail(FileWhere() + ": \"AssetPath\" must be a string");
        if (!m_Asset.kind) return Fail(FileWhere() + ": \"Kind\" must be a string");
        return true;
    }

    // Runs when the root object closes. The repeat checks are not done here but in CheckUnique,
    // after the parse as a whole has succeeded.
    bool FinishRoot() {
        if (!m_HasFormat) return Fail("manifest format is not " + std::to_string(FormatVersion));
        if (!m_HasName) return Fail("manifest: \"PackageName\" must be a string");
        if (auto e = CheckName(m_Out.PackageName, "package name"); !e.empty()) return Fail("manifest: " + e);
        if (!m_HasVersion) return Fail("manifest: \"PackageVersion\" must be a string");
        if (auto e = CheckVersion(m_Out.PackageVersion); !e.empty()) return Fail("manifest: " + e);
        if (!m_HasSequence) return Fail("manifest: \"Sequence\" must be a whole number");
        if (!m_HasFiles) return Fail("manifest: \"Files\" must be an array");
        return true;
    }

    Manifest& m_Out;
    Where m_Where = Where::Start;
    // The member whose value comes next, set by Key. One field serves all levels because a value
    // directly follows its key.
    Field m_Key = Field::Unknown;
    // Depth inside an unknown member's value; 0 means the events belong to the manifest itself.
    int m_Skip = 0;
    FileSeen m_File;
    AssetSeen m_Asset;
    bool m_HasFormat = false, m_HasName = false, m_HasVersion = false, m_HasSequence = false,
         m_HasFiles = false;
};

// Ids are index plus one, which leaves 0 free for "not found". For id 0 the unsigned subtraction
// wraps to the largest value, fails the range check and gives an empty view.
std::string_view FileNameOf(const Manifest& manifest, uint32_t id) {
    return id - 1 < manifest.Files.size() ? std::string_view(manifest.Files[id - 1].FileName)
                                          : std::string_view();
}

std::string_view LocationOf(const Manifest& manifest, const ManifestLookup& lookup, uint32_t id) {
    if (id - 1 >= lookup.locations.size()) return {};
    const auto& location = lookup.locations[id - 1];
    if (location.file >= manifest.Files.size() ||
        location.asset >= manifest.Files[location.file].Assets.size())
        return {};
    const auto& asset = manifest.Files[location.file].Assets[location.asset];
    // The table holds ids, not strings, so the text is fetched from the manifest through this
    // function on each comparison. byAddress picks which of the asset's two names the id stands
    // for.
    return location.byAddress ? asset.Address : asset.AssetPath;
}

// Each asset path, and each address that differs from its path, names one
// asset. With `duplicate` given the first repeated name is an error there;
// without, the first asset keeps a repeated name.
std::shared_ptr<ManifestLookup> BuildLookup(const Manifest& manifest, std::string* duplicate) {
    auto lookup = std::make_shared<ManifestLookup>();
    const auto& files = manifest.Files;
    // Pointer and count record which vector the ids were made for. IndexedManifest compares them
    // before it reuses the lookup.
    lookup->files = files.data();
    lookup->fileCount = files.size();
    lookup->fileNames.Reserve(files.size());
    size_t assets = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        assets += files[i].Assets.size();
        // Insert gives a true result when the name is already present, and it calls the lambda to
        // turn stored ids back into names for comparison.
        if (lookup->fileNames.Insert(files[i].FileName, static_cast<uint32_t>(i + 1),
                                     [&](uint32_t id) { return FileNameOf(manifest, id); }) &&
            duplicate) {
            *duplicate = "manifest: file " + Quote(files[i].FileName) + " twice";
            return nullptr;
        }
    }
    auto& locations = lookup->locations;
    // An asset has at most two names, its path and its address, hence twice the count.
    locations.reserve(assets * 2);
    lookup->locationNames.Reserve(assets * 2);
    auto add = [&](uint32_t file, uint32_t asset, bool byAddress) {
        // The entry goes in before Insert because LocationOf resolves the new id through this
        // vector. For one asset with path "a/b" and address "b", the path gets id 1 and the
        // address id 2.
        locations.push_back({file, asset, byAddress});
        const auto id = static_cast<uint32_t>(locations.size());
        if (!lookup->locationNames.Insert(LocationOf(manifest, *lookup, id), id, [&](uint32_t other) {
                return LocationOf(manifest, *lookup, other);
            }))
            return true;
        if (duplicate)
            *duplicate = "manifest: location " + Quote(LocationOf(manifest, *lookup, id)) + " twice";
        // Removing the refused entry keeps ids and vector positions aligned for the next name.
        locations.pop_back();
        // Without an error string to fill, the repeat is dropped and building goes on, so the
        // first holder keeps the name.
        return !duplicate;
    };
    for (uint32_t f = 0; f < files.size(); ++f)
        for (uint32_t a = 0; a < files[f].Assets.size(); ++a) {
            const auto& asset = files[f].Assets[a];
            if (!add(f, a, false)) return nullptr;
            // An address equal to its own path is passed over, since adding it would count as a
            // repeat of the path just registered.
            if (!asset.Address.empty() && asset.Address != asset.AssetPath && !add(f, a, true))
                return nullptr;
        }
    return lookup;
}

// Leaves the finished lookup in the manifest on success, so IndexedManifest need not build it a
// second time; on a repeat the lookup is null and the text names the culprit.
std::string CheckUnique(Manifest& manifest) {
    std::string error;
    manifest.Lookup = BuildLookup(manifest, &error);
    return error;
}

std::array<uint8_t, 32> Sha256Raw(std::span<const uint8_t> bytes) {
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

// What the publisher signs: SignedPrefix, NUL, the body's SHA-256.
std::vector<uint8_t> SignedMessage(std::span<const uint8_t> body) {
    // Hashing keeps the message short whatever the size of the body: the prefix plus 33 bytes.
    // Signing and verifying both build it here, so a change to the layout invalidates signatures
    // already made.
    std::vector<uint8_t> message(SignedPrefix.begin(), SignedPrefix.end());
    message.push_back(0);
    const auto digest = Sha256Raw(body);
    message.insert(message.end(), digest.begin(), digest.end());
    return message;
}

}  // namespace

void NameTable::Reserve(size_t names) {
    // The capacity is a power of two of at least 16 and at least twice the names, so the table is
    // at most half full and a mask can replace a modulo. 8 names give 16 slots; 100 names give 256
    // and a mask of 255.
    size_t capacity = 16;
    while (capacity < names * 2) capacity <<= 1;
    // This clears the table as well, so it has to come before the inserts.
    m_Slots.assign(capacity, Slot{});
    m_Mask = capacity - 1;
}

bool ManifestFile::HasTag(std::string_view tag) const {
    return std::find(Tags.begin(), Tags.end(), tag) != Tags.end();
}

IndexedManifest::IndexedManifest(Manifest manifest) : m_Manifest(std::move(manifest)) {
    m_Lookup = std::move(m_Manifest.Lookup);
    // Moving a vector keeps its buffer, so a freshly parsed manifest passes this test and its
    // lookup is reused. A copied manifest has its files elsewhere and gets a new lookup, in which
    // the first holder of a repeated name wins.
    if (!m_Lookup || m_Lookup->files != m_Manifest.Files.data() ||
        m_Lookup->fileCount != m_Manifest.Files.size())
        m_Lookup = BuildLookup(m_Manifest, nullptr);
}

const ManifestFile* IndexedManifest::FindFile(std::string_view fileName) const {
    if (!m_Lookup) return nullptr;
    const uint32_t id =
        m_Lookup->fileNames.Find(fileName, [&](uint32_t i) { return FileNameOf(m_Manifest, i); });
    return id ? &m_Manifest.Files[id - 1] : nullptr;
}

// Finds an asset by its path or its address, as both live in one table. The pointers lead into
// this object's own manifest; both are empty when nothing matches.
IndexedManifest::AssetRef IndexedManifest::FindAsset(std::string_view location) const {
    if (!m_Lookup) return {};
    const uint32_t id = m_Lookup->locationNames.Find(
        location, [&](uint32_t i) { return LocationOf(m_Manifest, *m_Lookup, i); });
    if (!id) return {};
    const auto& found = m_Lookup->locations[id - 1];
    const auto& file = m_Manifest.Files[found.file];
    return {&file, &file.Assets[found.asset]};
}

// Version "1.2.0" gives "package-1.2.0.manifest". The version becomes part of a file name, which
// is why CheckVersion applies the rules for names.
std::string ManifestFileName(std::string_view packageVersion) {
    return "package-" + std::string(packageVersion) + ".manifest";
}

// Makes text from outside fit for a one-line message: a newline shows as \x0a and a quote as \x22,
// and bytes from 0x80 up pass unchanged.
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
    // The dots follow the closing quote, so they cannot be mistaken for part of the text.
    if (shown < text.size()) out += "...";
    return out;
}

std::string CheckName(std::string_view name, std::string_view what) {
    auto refused = [&](const char* reason) {
        return "refused " + std::string(what) + " " + Quote(name) + ": " + reason;
    };
    if (name.empty()) return refused("empty");
    if (name.size() > MaxNameBytes) return refused("longer than 255 bytes");
    // NUL is tested before the other control characters, which would include it, to give the more
    // exact reason.
    if (name.find('\0') != std::string_view::npos) return refused("holds NUL");
    if (HasControl(name)) return refused("holds a control character");
    // Names are joined to a folder when written, so separators and ".." are refused to keep the
    // result inside it. The ".." test looks anywhere in the name and so refuses "a..b" as well.
    if (name.find('/') != std::string_view::npos) return refused("holds \"/\"");
    if (name.find('\\') != std::string_view::npos) return refused("holds \"\\\"");
    if (name.find("..") != std::string_view::npos) return refused("holds \"..\"");
    if (name == ".") return refused("is \".\"");
    return {};
}

std::string CheckVersion(std::string_view version) {
    // The tighter length limit comes first; CheckName then covers the rest, including the empty
    // version.
    if (version.size() > MaxVersionBytes)
        return "refused package version " + Quote(version) + ": longer than " +
               std::to_string(MaxVersionBytes) + " bytes";
    return CheckName(version, "package version");
}

std::string ReadVersionFile(std::string_view bytes, std::string& version) {
    if (bytes.size() > MaxVersionFileBytes) return "version file is larger than its cap";
    // Exactly one line ending is removed. With "1.0\n\n" a newline remains, and CheckVersion
    // refuses it as a control character.
    if (bytes.ends_with("\r\n")) {
        bytes.remove_suffix(2);
    } else if (bytes.ends_with('\n')) {
        bytes.remove_suffix(1);
    }
    if (auto e = CheckVersion(bytes); !e.empty()) return e;
    // Assigned only after the checks, so the caller's value survives a failed read.
    version.assign(bytes);
    return {};
}

std::string ParseManifestBody(std::string_view body, Manifest& out) {
    // Drops what the caller's object held before. After a failure it may contain the part read so
    // far, so the result counts only when the returned string is empty.
    out = Manifest{};
    // A file entry takes well over 200 bytes; reserving saves the moves of
    // a growing vector (untouched pages of an over-estimate cost nothing).
    out.Files.reserve(std::min<size_t>(body.size() / 200, 1u << 20));
    BodyReader handler(out);
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(body.data(), body.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
    // Checked up front because the reader's default flags do not ask it to validate the encoding.
    if (!IsValidUtf8(body)) return "manifest is no valid JSON: it is not UTF-8";
    // The reader would take a NUL for the end and ignore what follows.
    if (const auto nul = body.find('\0'); nul != std::string_view::npos)
        return "manifest is no valid JSON: a NUL at byte " + std::to_string(nul);
    const auto result = reader.Parse<rapidjson::kParseDefaultFlags>(input, handler);
    // When a handler callback returns false the reader reports an error too, so the handler's more
    // precise message has to be looked at first.
    if (!handler.error.empty()) return handler.error;
    if (result.IsError())
        return std::string("manifest is no valid JSON: ") + rapidjson::GetParseError_En(result.Code()) +
               " at byte " + std::to_string(result.Offset());
    return CheckUnique(out);
}

std::string VerifyManifestSignature(std::span<const uint8_t> fileBytes, std::span<const uint8_t> publicKey) {
    // The size cap comes before hashing, so an oversized input costs next to nothing.
    if (fileBytes.size() > MaxManifestBytes) return "manifest is larger than its cap";
    if (fileBytes.size() < SignatureTrailerBytes) return "manifest is not signed";
    const auto trailer = fileBytes.last(SignatureTrailerBytes);
    const std::string_view trailerText(reinterpret_cast<const char*>(trailer.data()), trailer.size());
    // The trailer is the marker, 128 hex digits and a newline at the very end of the bytes. Even
    // one extra byte after the newline shifts the window, and the manifest counts as unsigned.
    if (!trailerText.starts_with(SignatureMarker) || !trailerText.ends_with('\n'))
        return "manifest is not signed";
    const auto signature = Signing::FromHex(trailerText.substr(SignatureMarker.size(), 128));
    // 128 digits stand for 64 bytes; a decoded result of any other size than expected is treated
    // as no signature.
    if (signature.size() != Signing::SignatureBytes) return "manifest is not signed";
    const auto body = fileBytes.first(fileBytes.size() - SignatureTrailerBytes);
    if (!Signing::Verify(SignedMessage(body), signature, publicKey)) return "manifest signature is not valid";
    return {};
}

std::string ReadManifest(std::span<const uint8_t> fileBytes, std::span<const uint8_t> publicKey,
                         Manifest& out) {
    // The JSON parser runs only on a body whose signature has been verified. If it fails, out is
    // left untouched.
    if (auto e = VerifyManifestSignature(fileBytes, publicKey); !e.empty()) return e;
    const auto body = fileBytes.first(fileBytes.size() - SignatureTrailerBytes);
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

// Ends the computation: OpenSSL takes no further Update on a finalised context, so one object
// yields one digest.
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
    // This call returns zlib's starting value, which is also the result for empty input:
    // "00000000".
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call.
    size_t offset = 0;
    while (offset < bytes.size()) {
        // A chunk of 2^30 bytes fits a 32-bit uInt. 3 GiB are taken in three calls, each
        // continuing from the previous crc.
        const size_t chunk = std::min<size_t>(bytes.size() - offset, 1u << 30);
        crc = crc32(crc, bytes.data() + offset, static_cast<uInt>(chunk));
        offset += chunk;
    }
    char text[9];
    // Padded to eight digits, as the reader demands; the mask drops the upper half where unsigned
    // long has 64 bits.
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc & 0xffffffffUL));
    return text;
}

// The keys and kind names must match those BodyReader looks for. The layout is compact with a
// fixed member order, so equal manifests give equal bytes, which matters because the signature
// covers bytes.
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
            // Written even when empty; the reader accepts an empty address.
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
    const auto signature = Signing::Sign(SignedMessage(bytes), secretKey);
    std::vector<uint8_t> out(bytes.begin(), bytes.end());
    // This trailer is what VerifyManifestSignature cuts off the end, so marker, digits and newline
    // must stay in this order.
    const std::string trailer = std::string(SignatureMarker) + Signing::ToHex(signature) + "\n";
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// Checks the name and version with the rules FinishRoot applies, so a bad value throws here
// instead of producing a manifest that readers refuse.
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
    // The digest forms the first 64 characters of the name, which FinishFile insists on. Equal
    // bytes with different suffixes therefore become two entries with one hash.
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
    // Adding the same bytes and suffix again extends the existing entry: new tags are merged,
    // assets are appended, and the payload is stored once.
    auto existing = std::find_if(m_Manifest.Files.begin(), m_Manifest.Files.end(),
                                 [&](const ManifestFile& f) { return f.FileName == name; });
    if (existing == m_Manifest.Files.end()) {
        ManifestFile file;
        file.FileName = name;
        file.FileSize = bytes.size();
        file.FileCRC = Crc32Text(bytes);
        file.FileHash = hash;
        m_Manifest.Files.push_back(std::move(file));
        // push_back may have moved the vector's storage, so the iterator is taken afresh.
        existing = std::prev(m_Manifest.Files.end());
        m_Payloads.emplace(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    for (auto& tag : tags)
        if (!existing->HasTag(tag)) existing->Tags.push_back(std::move(tag));
    for (auto& asset : assets) existing->Assets.push_back(std::move(asset));
    // Uniqueness spans the whole package, so the lookup is rebuilt over all files on each call; an
    // asset path used by an earlier file throws here.
    if (auto e = CheckUnique(m_Manifest); !e.empty()) {
        throw std::invalid_argument(e);
    }
    // The reference leads into the vector of files, and adding another file may move that vector,
    // so callers should copy what they need before the next call.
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
    // The error code is tested rather than the return value, because create_directories also
    // returns false when the folder already exists.
    if (ec) return "cannot create " + folder.string() + ": " + ec.message();
    // The order matters: payloads, then the manifest that names them, then the version file that
    // leads to the manifest. Whoever follows the version file finds the rest in place. The first
    // failure stops the sequence, and files already written stay.
    for (const auto& file : m_Manifest.Files)
        if (auto e = WriteFileAtomically(folder / file.FileName, m_Payloads.at(file.FileName)); !e.empty())
            return e;
    if (auto e = WriteFileAtomically(folder / ManifestFileName(m_Manifest.PackageVersion),
                                     SignedManifest(secretKey));
        !e.empty())
        return e;
    if (!writeVersionFile) return {};
    // Kept in a named variable because the span below merely points at its bytes. ReadVersionFile
    // strips the newline again.
    const std::string version = m_Manifest.PackageVersion + "\n";
    return WriteFileAtomically(folder / VersionFileName,
                               std::span(reinterpret_cast<const uint8_t*>(version.data()), version.size()));
}

std::string WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    // The temporary file sits beside its target, so the rename stays within one file system, where
    // it replaces the target in a single step. Readers see the old content or the new, not a
    // half-written file.
    const std::filesystem::path temporary = path.string() + ".writing";
    // O_TRUNC discards what an interrupted run may have left under the temporary name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot write " + temporary.string() + ": " + std::strerror(errno);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A write interrupted by a signal before moving any data is repeated. A short write is no
        // error either: the loop goes on from the bytes already taken.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reason is captured before close and unlink, which may change errno. A result of
            // 0 is treated as failure so the loop cannot spin forever.
            const std::string reason = n < 0 ? std::strerror(errno) : "no progress";
            ::close(fd);
            ::unlink(temporary.c_str());
            return "cannot write " + temporary.string() + ": " + reason;
        }
        written += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that after a crash the final name does not refer
    // to content that never reached the disk.
    const bool synced = ::fsync(fd) == 0;
    // Saved at once because close may overwrite it. Close is called even when the flush failed, so
    // the descriptor is released either way.
    const int syncErrno = errno;
    if (::close(fd) != 0 || !synced) {
        const std::string reason = std::strerror(synced ? errno : syncErrno);
        ::unlink(temporary.c_str());
        return "cannot write " + temporary.string() + ": " + reason;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Here too the reason is read before unlink can change errno.
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return "cannot rename to " + path.string() + ": " + reason;
    }
    return {};
}

}  // namespace Packages::Format
