/*
 * Reads the list of shipped files out of JSON bytes. Load fetches the built-in resource and hands
 * its bytes to Parse, which checks the document from the outside in and gives up at the first part
 * that does not fit, so a caller gets a whole list or none. The helpers report a failure by
 * filling the optional error text and returning false, and Load puts that text into its warning.
 */
#include "launcher/BuildinFileManifest.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "platform/engine/BuiltinResources.h"
#include "platform/engine/EngineLog.h"
#include "platform/packages/ContentNames.h"

namespace {
// Returns false so that a reader can fail in a single return statement; with a null pointer the
// reason is dropped.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool ReadText(const rapidjson::Value& element, const char* name, size_t index, std::string& out,
              std::string* error) {
    auto member = element.FindMember(name);
    if (member == element.MemberEnd() || !member->value.IsString())
        return Fail(error, "BuildinFiles[" + std::to_string(index) + "]." + name + " is not a string");
    // Passing the length keeps a string with an escaped null character whole.
    out.assign(member->value.GetString(), member->value.GetStringLength());
    return true;
}
}  // namespace

std::optional<BuildinFileManifest> BuildinFileManifest::Parse(std::span<const uint8_t> bytes,
                                                              std::string* error) {
    rapidjson::Document document;
    // Iterative: nesting depth in the bytes must not decide the stack depth.
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
        reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (document.HasParseError()) {
        Fail(error, std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) +
                        " at offset " + std::to_string(document.GetErrorOffset()));
        return std::nullopt;
    }
    if (!document.IsObject()) {
        Fail(error, "not a JSON object");
        return std::nullopt;
    }
    BuildinFileManifest manifest;
    auto files = document.FindMember("BuildinFiles");
    // A missing member gives an empty list, which callers can tell from the empty optional of a
    // failure.
    if (files == document.MemberEnd()) return manifest;
    if (!files->value.IsArray()) {
        Fail(error, "BuildinFiles is not an array");
        return std::nullopt;
    }
    manifest.BuildinFiles.reserve(files->value.Size());
    size_t index = 0;
    for (const auto& value : files->value.GetArray()) {
        if (!value.IsObject()) {
            Fail(error, "BuildinFiles[" + std::to_string(index) + "] is not an object");
            return std::nullopt;
        }
        // Added before its members are read; if one of them fails, the whole manifest is dropped
        // along with the half-filled element.
        Element& element = manifest.BuildinFiles.emplace_back();
        if (!ReadText(value, "PackageName", index, element.PackageName, error) ||
            !ReadText(value, "FileName", index, element.FileName, error) ||
            !ReadText(value, "FileCRC32", index, element.FileCRC32, error))
            return std::nullopt;
        ++index;
    }
    return manifest;
}

std::optional<BuildinFileManifest> BuildinFileManifest::Load() {
    const std::string name(Content::BuildinFileManifestResource);
    auto bytes = Engine::BuiltinResources::Load(name);
    // An absent resource stays silent, unlike an unreadable one.
    if (!bytes) return std::nullopt;
    std::string error;
    auto manifest = Parse(*bytes, &error);
    if (!manifest) Engine::Debug::LogWarning("Built-in resource " + name + " is unreadable: " + error);
    return manifest;
}
