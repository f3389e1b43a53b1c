/*
 * Reads the JSON description of a source folder into a SourceDescription and stops at the first
 * mistake with a BuildError that says where it is. ReadDescription loads the text, has
 * ParseDescription check it without touching the disk, and then makes sure that the source files
 * exist. ParseDescription takes the packages in order: ReadFile checks each file and fills in its
 * defaults, then CheckCollisions compares the files of that package with each other. JSON objects
 * are read through Members, which records the keys asked for, so NoOthers has to come after the
 * last key is read.
 */
#include "apps/veldmark-content/ContentSource.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/json/Json.h"
#include "platform/packages/ContentFormat.h"
#include "platform/packages/ContentNames.h"

namespace ContentBuild {

namespace {

// Writes the text as a JSON string, so quotes and control characters in a bad name appear escaped
// in the message.
std::string Quoted(std::string_view text) {
    std::string out;
    Json::WriteString(out, text);
    return out;
}

// Reads one object's members by name; a member it was not asked for is a
// mistake in the description (a misspelt key would otherwise be ignored).
class Members {
public:
    Members(const Json::Value& object, std::string context, const std::string& where)
        : m_Object(object), m_Context(std::move(context)), m_Where(where) {
        // Refused here so that the other methods can rely on having an object.
        if (!object.IsObject()) Fail("must be an object");
    }

    // The context is empty for the top-level object, whose messages then carry the reason alone.
    [[noreturn]] void Fail(const std::string& reason) const {
        throw BuildError(m_Where, m_Context.empty() ? reason : m_Context + ": " + reason);
    }

    // Marks the key as known even when it is absent, and returns null in that case.
    const Json::Value* Get(std::string_view key) {
        m_Known.insert(std::string(key));
        return m_Object.Find(key);
    }
    // A missing optional key and an empty string both give "". Callers that must tell them apart
    // also ask Get, as ReadFile does for "Address".
    std::string Text(std::string_view key, bool required) {
        const Json::Value* value = Get(key);
        if (!value) {
            if (required) Fail("\"" + std::string(key) + "\" is missing");
            return {};
        }
        if (value->GetKind() != Json::Kind::String) Fail("\"" + std::string(key) + "\" must be a string");
        return value->AsText();
    }
    bool Flag(std::string_view key) {
        const Json::Value* value = Get(key);
        if (!value) return false;
        if (value->GetKind() != Json::Kind::Boolean)
            Fail("\"" + std::string(key) + "\" must be true or false");
        return value->AsBool();
    }
    const Json::Value& Array(std::string_view key, bool required) {
        // Static because a reference to it is returned and must stay valid after the call.
        static const Json::Value empty = Json::Value::Array();
        const Json::Value* value = Get(key);
        if (!value) {
            if (required) Fail("\"" + std::string(key) + "\" is missing");
            return empty;
        }
        if (!value->IsArray()) Fail("\"" + std::string(key) + "\" must be an array");
        return *value;
    }
    void NoOthers() const {
        for (const auto& member : m_Object.Members())
            if (!m_Known.contains(member.key)) Fail("unknown key " + Quoted(member.key));
    }

private:
    // This and m_Where are references, so the JSON value and the location text must outlive the
    // Members object.
    const Json::Value& m_Object;
    std::string m_Context;
    const std::string& m_Where;
    std::set<std::string> m_Known;
};

bool IsSupplementName(std::string_view name) {
    for (std::string_view meta : Content::AOTMetaAssemblyFiles)
        if (name == meta) return true;
    return false;
}

// Looks at the name alone; the caller must also check that the package is the code package.
bool IsCodeFileName(std::string_view name) {
    return name == Content::GameplayModuleFileName || IsSupplementName(name);
}

// `index` counts from 0 and messages count from 1, so index 0 is reported as "file 1".
SourceFile ReadFile(const Json::Value& value, const std::string& packageName, size_t index,
                    const std::string& where) {
    const bool codePackage = packageName == Content::CodePackageName;
    SourceFile file;
    {
        // Errors name the file by its place until its name is known to be sound.
        Members numbered(value, "package " + Quoted(packageName) + ", file " + std::to_string(index + 1),
                         where);
        file.name = numbered.Text("Name", true);
        if (!IsSafeFileName(file.name)) numbered.Fail("unsafe file name " + Quoted(file.name));
    }
    Members named(value, "package " + Quoted(packageName) + ", file " + Quoted(file.name), where);
    // This second Members starts with no known keys. Without asking for "Name" again, NoOthers
    // would refuse it as unknown.
    named.Get("Name");
    file.supplement = named.Flag("Supplement");
    file.source = named.Text("Source", false);
    if (file.supplement) {
        // These names are the ones SupplementBytes can generate.
        if (!codePackage || !IsSupplementName(file.name))
            named.Fail("only the code package's metadata supplements can be written by the build");
        // Tests for the key and not for its text, so an empty "Source" is refused as well.
        if (named.Get("Source")) named.Fail("a supplement written by the build has no \"Source\"");
    } else {
        // A missing or empty source means a file of the same name directly in the source folder.
        if (file.source.empty()) file.source = file.name;
        if (!IsSafeRelativePath(file.source)) named.Fail("unsafe source path " + Quoted(file.source));
    }
    file.address = named.Text("Address", false);
    // Leaving the key out means no short name; giving it with an empty text is an error.
    if (named.Get("Address") && file.address.empty()) named.Fail("empty short name");
    const Json::Value& tags = named.Array("Tags", false);
    for (size_t i = 0; i < tags.Count(); ++i) {
        const Json::Value& tag = *tags.At(i);
        if (tag.GetKind() != Json::Kind::String || tag.AsText().empty())
            named.Fail("a tag must be a non-empty string");
        // Repeats are refused, so the list holds distinct tags in the order of the description.
        for (const std::string& earlier : file.tags)
            if (earlier == tag.AsText()) named.Fail("tag " + Quoted(earlier) + " given twice");
        file.tags.push_back(tag.AsText());
    }
    // A missing or empty type means a raw file, the same as "RawFile".
    const std::string type = named.Text("Type", false);
    if (type == "Scene") {
        file.isScene = true;
    } else if (!type.empty() && type != "RawFile") {
        named.Fail("\"Type\" must be \"RawFile\" or \"Scene\"");
    }
    file.buildin = named.Flag("Buildin");
    file.assetPath = named.Text("AssetPath", false);
    const bool codeFile = codePackage && IsCodeFileName(file.name);
    // The order of the cases matters: a code file gets the code folder even if it has tags, and
    // tags win over the package's folder. An untagged "logo.png" in package "Art" becomes
    // "Assets/Art/logo.png".
    if (file.assetPath.empty()) {
        if (codeFile)
            file.assetPath = std::string(Content::CodeAssetFolder) + file.name;
        else if (!file.tags.empty())
            file.assetPath = std::string(Content::BuildinFilesPrefix) + file.name;
        else
            file.assetPath = "Assets/" + packageName + "/" + file.name;
    }
    // The last key has been read by now; a read added below this line would make its key count as
    // unknown.
    named.NoOthers();

    // The checks from here on also cover a default path, which is built from names in the
    // description.
    if (!file.assetPath.starts_with("Assets/") || !IsSafeRelativePath(file.assetPath))
        named.Fail("unsafe asset path " + Quoted(file.assetPath));
    if (!file.tags.empty() && !file.assetPath.starts_with(Content::BuildinFilesPrefix))
        named.Fail("the asset path of a tagged file must begin with " + Quoted(Content::BuildinFilesPrefix));
    if (codeFile) {
        // The launcher loads every code file from this one location.
        if (file.assetPath != std::string(Content::CodeAssetFolder) + file.name)
            named.Fail("a code file's asset path must be " +
                       Quoted(std::string(Content::CodeAssetFolder) + file.name));
        if (file.isScene) named.Fail("a code file must be a raw file");
    }
    return file;
}

// Names the player looks files up by must each find one file.
void CheckCollisions(const SourcePackage& package, const std::string& where) {
    const std::string context = "package " + Quoted(package.name) + ": ";
    std::set<std::string> names;
    // Asset paths and short names share one map because a lookup by either must lead to a single
    // file.
    std::map<std::string, std::string> locations;  // asset path or short name → file
    for (const SourceFile& file : package.files) {
        if (!names.insert(file.name).second)
            throw BuildError(where, context + "duplicate file name " + Quoted(file.name));
        if (const auto [it, added] = locations.emplace(file.assetPath, file.name); !added)
            throw BuildError(where, context + "asset path " + Quoted(file.assetPath) + " of file " +
                                        Quoted(file.name) + " collides with file " + Quoted(it->second));
    }
    // A second pass, so that each short name is compared with the asset paths of all files,
    // including later ones. In a single pass a clash with a later path would be reported as a
    // fault of that path.
    for (const SourceFile& file : package.files) {
        if (file.address.empty()) continue;
        // The file's own path is already in the map, so without this it would collide with itself.
        if (file.address == file.assetPath) continue;
        if (const auto [it, added] = locations.emplace(file.address, file.name); !added)
            throw BuildError(where, context + "short name " + Quoted(file.address) + " of file " +
                                        Quoted(file.name) + " collides with file " + Quoted(it->second));
    }
    if (package.name != Content::CodePackageName) return;
    // The code package must list the gameplay module and every supplement; other packages have
    // returned above.
    std::vector<std::string_view> codeFiles{Content::GameplayModuleFileName};
    codeFiles.insert(codeFiles.end(), Content::AOTMetaAssemblyFiles.begin(),
                     Content::AOTMetaAssemblyFiles.end());
    for (std::string_view codeFile : codeFiles)
        if (!names.contains(std::string(codeFile)))
            throw BuildError(where, context + "code file " + Quoted(codeFile) + " is missing");
}

}  // namespace

bool IsSafeFileName(std::string_view name) {
    // CheckName returns the text of a problem, and an empty text means the name is good.
    return Packages::Format::CheckName(name, "name").empty();
}

// Each part between slashes must pass as a file name. "a/b.png" is checked as "a" and then
// "b.png"; a leading, trailing or doubled slash hands an empty part to the same check.
bool IsSafeRelativePath(std::string_view path) {
    if (path.empty()) return false;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        if (!IsSafeFileName(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start)))
            return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

SourceDescription ParseDescription(std::string_view text, const std::string& where) {
    std::string error;
    const auto root = Json::TryParse(text, &error);
    if (!root) throw BuildError(where, "not valid JSON: " + error);
    Members top(*root, "", where);
    const Json::Value& packages = top.Array("Packages", true);
    top.NoOthers();
    if (packages.Count() == 0) top.Fail("\"Packages\" is empty");

    SourceDescription description;
    std::set<std::string> packageNames;
    for (size_t p = 0; p < packages.Count(); ++p) {
        // The package is named by its place, "package 1" for the first, because its name has not
        // been read or checked yet.
        Members members(*packages.At(p), "package " + std::to_string(p + 1), where);
        SourcePackage package;
        package.name = members.Text("Name", true);
        if (!IsSafeFileName(package.name)) members.Fail("unsafe package name " + Quoted(package.name));
        if (!packageNames.insert(package.name).second)
            members.Fail("duplicate package name " + Quoted(package.name));
        // An empty array passes here, but in the code package CheckCollisions then reports the
        // missing code files.
        const Json::Value& files = members.Array("Files", true);
        members.NoOthers();
        for (size_t f = 0; f < files.Count(); ++f)
            package.files.push_back(ReadFile(*files.At(f), package.name, f, where));
        // Needs the complete file list, so it runs after the loop.
        CheckCollisions(package, where);
        description.packages.push_back(std::move(package));
    }
    return description;
}

SourceDescription ReadDescription(const std::filesystem::path& sourceFolder) {
    const std::filesystem::path path = sourceFolder / DescriptionFileName;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError(path.string(), "cannot be read");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError(path.string(), "cannot be read");
    SourceDescription description = ParseDescription(text, path.string());
    for (const SourcePackage& package : description.packages) {
        for (const SourceFile& file : package.files) {
            // The build generates the bytes of a supplement, so there is no source to look for.
            if (file.supplement) continue;
            const std::filesystem::path source = sourceFolder / file.source;
            std::error_code ec;
            // Build calls this before it creates anything, so a missing source is reported with
            // its file and package names before any output is written.
            if (!std::filesystem::is_regular_file(source, ec))
                throw BuildError(source.string(), "source of file " + Quoted(file.name) + " of package " +
                                                      Quoted(package.name) + " is missing or not a file");
        }
    }
    return description;
}

}  // namespace ContentBuild
