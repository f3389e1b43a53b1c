/*
 * Drives the content tool in process through RunContentTool and checks what lands on disk. Each
 * test gets a scratch folder holding a fresh key pair and a small source tree; it may edit the
 * JSON description or the files, runs a build, and then reads packages back through the version
 * file, the signed manifest and the public key, or compares whole trees byte for byte. Exit codes
 * carry the outcome: 0 for success, 1 for a refused or failed run, 2 for a bad command line. Tests
 * also list the scratch folder afterwards, so a half-finished output or a temporary folder left
 * beside it counts as a failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "apps/veldmark-content/ContentBuild.h"
#include "apps/veldmark-content/ContentTool.h"
#include "platform/hotupdate/SupplementFormat.h"
#include "platform/json/Json.h"
#include "platform/packages/ContentFormat.h"
#include "platform/packages/ContentNames.h"
#include "platform/packages/Signing.h"
#include "tests/support/Files.h"

using TestSupport::ReadFile;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFile;

namespace fs = std::filesystem;
using ContentBuild::RunContentTool;

namespace {

// Every file below `root` by relative path, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
    // A sorted map makes two trees comparable with one ==, whatever order the directory iterator
    // yields. Directories have no entry of their own, so an empty folder does not show up as a
    // difference.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    return files;
}

// The gameplay module comes first and the metadata files follow in their declared order.
// SampleDescription keeps this order, and the refusal cases rely on it when they address code file
// 0 as the module and code file 1 as runtime_core.meta.
std::vector<std::string> CodeFiles() {
    std::vector<std::string> names{std::string(Content::GameplayModuleFileName)};
    for (std::string_view meta : Content::AOTMetaAssemblyFiles) names.emplace_back(meta);
    return names;
}

// Supplements the build writes itself; the others come from the source.
bool IsWritten(const std::string& name) {
    // launcher.meta is the one supplement taken from the source folder, so the tests cover both
    // ways a supplement can get into the package.
    return name.ends_with(".meta") && name != "launcher.meta";
}

std::vector<uint8_t> ToBytes(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A package folder read back as the player reads it: version file, then the
// manifest it names, checked with the public key.
struct Package {
    fs::path folder;
    // Starts as an empty manifest rather than null, so Bytes and Data can be called even when
    // ReadBack stopped at the version file.
    std::shared_ptr<const Packages::Format::IndexedManifest> manifest =
        std::make_shared<Packages::Format::IndexedManifest>();
    std::string error;

    // Resolves a location through the manifest to the stored file name, then reads that file from
    // the package folder. An unknown location gives an empty vector, which fails the callers'
    // comparisons with real content.
    std::vector<uint8_t> Bytes(const std::string& location) const {
        const auto found = manifest->FindAsset(location);
        if (!found.file) return {};
        return ReadFileBytes(folder / found.file->FileName);
    }
};

// Follows the chain in the order it depends on: the version text names the manifest file, and the
// manifest is checked against the key while it is read. The first error is kept in `error`, so
// callers must test it before they trust the contents.
Package ReadBack(const fs::path& folder, const std::vector<uint8_t>& key) {
    Package package;
    package.folder = folder;
    std::string version;
    package.error =
        Packages::Format::ReadVersionFile(ReadFile(folder / Packages::Format::VersionFileName), version);
    if (!package.error.empty()) return package;
    Packages::Format::Manifest manifest;
    package.error = Packages::Format::ReadManifest(
        ReadFileBytes(folder / Packages::Format::ManifestFileName(version)), key, manifest);
    // The manifest must agree with how it was reached: its version with the version file, and its
    // package name with the folder name. A validly signed manifest copied into another package's
    // folder therefore fails here.
    if (package.error.empty() && manifest.PackageVersion != version) package.error = "another version";
    if (package.error.empty() && manifest.PackageName != folder.filename().string())
        package.error = "another package";
    package.manifest = std::make_shared<Packages::Format::IndexedManifest>(std::move(manifest));
    return package;
}

class ContentTool : public ::testing::Test {
protected:
    // The process id and test name keep test processes running side by side out of each other's
    // folders, and the first remove_all clears what a killed run with the same id left behind.
    // Keys come before the source because Build needs the secret key; if keygen fails, the fatal
    // assertion makes the framework skip the test body.
    void SetUp() override {
        m_Folder =
            fs::temp_directory_path() / ("content-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder);
        ASSERT_EQ(0, Run({"keygen", Path("pub"), Path("sec")}).code);
        WriteSource(SampleDescription());
    }
    void TearDown() override { fs::remove_all(m_Folder); }

    std::string Path(const std::string& name) const { return (m_Folder / name).string(); }

    // A small but complete source: every code file, tagged files shipped and
    // not shipped, a scene with a short name.
    static Json::Value SampleDescription() {
        // Builds the description in code instead of one JSON text so that the code files follow
        // the constants in Content. It returns a new value on every call, which lets a test edit
        // its copy freely.
        Json::Value code = Json::Value::Array();
        for (const std::string& name : CodeFiles()) {
            Json::Value file = Json::Value::Object();
            file.Add("Name", Json::Value::String(name));
            if (IsWritten(name))
                file.Add("Supplement", Json::Value::Boolean(true));
            else
                file.Add("Source", Json::Value::String("code/" + name));
            code.Push(std::move(file));
        }
        // Both sounds carry the tag but a.bytes alone is marked Buildin. That separates the two
        // properties: both must be in the package with the tag, while just a.bytes may appear
        // among the shipped files.
        for (const char* sound : {"a.bytes", "b.bytes"}) {
            Json::Value file = Json::Value::Object();
            file.Add("Name", Json::Value::String(sound));
            file.Add("Source", Json::Value::String(std::string("sounds/") + sound));
            Json::Value tags = Json::Value::Array();
            tags.Push(Json::Value::String(std::string(Content::TaggedFilesTag)));
            file.Add("Tags", std::move(tags));
            if (sound[0] == 'a') file.Add("Buildin", Json::Value::Boolean(true));
            code.Push(std::move(file));
        }
        Json::Value res = Json::Value::Array();
        // Neither resource gives a Source, so the build falls back to the file name below the
        // source folder. The scene also leaves out AssetPath and gets
        // Assets/ResPackage/Ostel.scene, while Game.txt states a path in a subfolder.
        res.Push(
            Json::Parse(R"({"Name": "Ostel.scene", "Type": "Scene", "Address": "Ostel", "Buildin": true})"));
        res.Push(Json::Parse(R"({"Name": "Game.txt", "AssetPath": "Assets/ResPackage/Configs/Game.txt"})"));
        Json::Value packages = Json::Value::Array();
        // Order matters: tests reach DefaultPackage as package 0 and ResPackage as package 1, and
        // the built-in file list is expected in the same order.
        for (auto& [name, files] : {std::pair{"DefaultPackage", code}, std::pair{"ResPackage", res}}) {
            Json::Value package = Json::Value::Object();
            package.Add("Name", Json::Value::String(name));
            package.Add("Files", files);
            packages.Push(std::move(package));
        }
        Json::Value root = Json::Value::Object();
        root.Add("Packages", std::move(packages));
        return root;
    }

    // Rewrites every sample input, so calling it again also restores a file that a test has
    // removed. It writes code files even for supplements the build generates; a case that wrongly
    // gives one of those a Source is then refused for the rule and not for a missing file.
    void WriteSource(const Json::Value& description) const {
        const fs::path source = m_Folder / "src";
        for (const std::string& name : CodeFiles()) WriteFile(source / "code" / name, "code of " + name);
        WriteFile(source / "sounds/a.bytes", "sound a");
        WriteFile(source / "sounds/b.bytes", "sound b");
        WriteFile(source / "Ostel.scene", R"({"Objects": []})");
        WriteFile(source / "Game.txt", "#config\n");
        WriteFile(source / ContentBuild::DescriptionFileName, description.ToString());
    }

    struct Result {
        int code;
        std::string out;
        std::string err;
    };
    // Captures both streams, so a test can search the error text and print it when an assertion
    // fails.
    static Result Run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        const int code = RunContentTool(args, out, err);
        return {code, out.str(), err.str()};
    }
    // Extra options go after the required ones. The result is returned unchecked because many
    // tests expect the build to fail.
    Result Build(const std::string& out, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{"build", Path("src"), Path(out), "--key", Path("sec")};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }
    // Names in the work folder apart from the inputs.
    std::vector<std::string> Leftovers() const {
        // Directory order is unspecified, so callers compare the result with an empty list or a
        // single name. A test that expects several names would have to sort them first.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_Folder)) {
            const std::string name = entry.path().filename().string();
            if (name != "src" && name != "pub" && name != "sec") names.push_back(name);
        }
        return names;
    }
    // The key file is 64 hex digits and a newline. substr drops the newline before decoding, which
    // leaves 64 / 2 = 32 bytes.
    std::vector<uint8_t> PublicKey() const { return Signing::FromHex(ReadFile(Path("pub")).substr(0, 64)); }

    fs::path m_Folder;
};

}  // namespace

TEST_F(ContentTool, KeygenWritesAPrivateSecretAndAHexPublicKeyAndReplacesNeither) {
    const std::string pub = ReadFile(Path("pub"));
    ASSERT_EQ(65u, pub.size());
    EXPECT_EQ('\n', pub.back());
    EXPECT_EQ(Signing::PublicKeyBytes, PublicKey().size());
    struct stat info {};
    ASSERT_EQ(0, ::stat(Path("sec").c_str(), &info));
    // The mask drops the file type bits that st_mode also holds, leaving the permissions: read and
    // write for the owner, nothing for group or others.
    EXPECT_EQ(0600u, info.st_mode & 0777u);

    const std::string sec = ReadFile(Path("sec"));
    // One of the two targets already exists and the other is new. The run must fail without
    // creating the new one, since a lone half of a key pair would be useless. The call with "pub"
    // and "sec2" below checks the same the other way round.
    const auto again = Run({"keygen", Path("pub2"), Path("sec")});
    EXPECT_EQ(1, again.code);
    EXPECT_NE(std::string::npos, again.err.find(Path("sec"))) << again.err;
    EXPECT_EQ(sec, ReadFile(Path("sec")));
    EXPECT_FALSE(fs::exists(Path("pub2")));
    EXPECT_EQ(1, Run({"keygen", Path("pub"), Path("sec2")}).code);
    EXPECT_FALSE(fs::exists(Path("sec2")));
}

TEST_F(ContentTool, WritesSignedPackagesInEveryPlatformsTreeAndTheBuiltinResources) {
    const auto result = Build("out", {"--app-version", "v2.0"});
    ASSERT_EQ(0, result.code) << result.err;
    const fs::path out = m_Folder / "out";
    const auto key = PublicKey();

    const fs::path pc = out / "content/CodeUp/PC";
    const Package code = ReadBack(pc / "DefaultPackage", key);
    ASSERT_TRUE(code.error.empty()) << code.error;
    // With no earlier build in the output folder the sequence starts at 1.
    EXPECT_EQ(1u, code.manifest->Data().Sequence);
    for (const std::string& name : CodeFiles()) {
        const auto bytes = code.Bytes(std::string(Content::CodeAssetFolder) + name);
        // The check takes the package and file names along with the bytes, so a signature is bound
        // to the place the file was built for. The launcher.meta check further down passes another
        // supplement's bytes under that name and must get BadSignature.
        EXPECT_EQ(Signing::CodeSignatureCheck::Valid,
                  Signing::VerifyCodeFile(Content::CodePackageName, name, bytes, key))
            << name;
        if (IsWritten(name)) {
            EXPECT_EQ(HotUpdate::LoadImageErrorCode::OK, HotUpdate::Supplement::Check(bytes)) << name;
        } else {
            // CodeFileBody gives the content without the signature, so it can be compared with the
            // text WriteSource put into the source file.
            const auto body = Signing::CodeFileBody(bytes);
            EXPECT_EQ("code of " + name, std::string(body.begin(), body.end()));
        }
    }
    // Signed for its own name only.
    EXPECT_EQ(Signing::CodeSignatureCheck::BadSignature,
              Signing::VerifyCodeFile(Content::CodePackageName, "launcher.meta",
                                      code.Bytes("Assets/DefaultPackage/platform_ui.meta"), key));
    // Tagged files, below the built-in files prefix, copied as they are.
    std::vector<std::string> tagged;
    // Collects asset paths in manifest order without sorting, so the comparison below also fixes
    // the order: a.bytes before b.bytes.
    for (const auto& file : code.manifest->Data().Files)
        if (file.HasTag(Content::TaggedFilesTag))
            for (const auto& asset : file.Assets) tagged.push_back(asset.AssetPath);
    EXPECT_EQ((std::vector<std::string>{std::string(Content::BuildinFilesPrefix) + "a.bytes",
                                        std::string(Content::BuildinFilesPrefix) + "b.bytes"}),
              tagged);
    EXPECT_EQ(ToBytes("sound b"), code.Bytes(std::string(Content::BuildinFilesPrefix) + "b.bytes"));

    const Package res = ReadBack(pc / "ResPackage", key);
    ASSERT_TRUE(res.error.empty()) << res.error;
    const auto scene = res.manifest->FindAsset(Content::MainSceneName);
    ASSERT_TRUE(scene.asset);
    EXPECT_EQ(Packages::Format::AssetKind::Scene, scene.asset->Kind);
    EXPECT_EQ("Assets/ResPackage/Ostel.scene", scene.asset->AssetPath);
    EXPECT_EQ(ToBytes("#config\n"), res.Bytes("Assets/ResPackage/Configs/Game.txt"));

    // PC serves as the reference because its packages were read and verified above. The PC tree
    // has no version folder, while the other platforms keep the same files below the one named by
    // --app-version, so equal trees prove those packages too.
    const auto reference = Tree(pc);
    for (const char* platform : {"Android", "IPhone", "WebGL"})
        EXPECT_EQ(reference, Tree(out / "content/CodeUp" / platform / "v2.0")) << platform;
    // The comparison above looks inside v2.0 only. Listing the parent folder shows that nothing
    // was written beside it.
    EXPECT_EQ(std::vector<std::string>{"v2.0"}, [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out / "content/CodeUp/Android"))
            names.push_back(e.path().filename().string());
        return names;
    }());

    const fs::path builtin = out / "builtin";
    EXPECT_EQ(ReadFile(Path("pub")), ReadFile(builtin / Content::PublisherKeyResource));
    const Json::Value manifest = Json::Parse(ReadFile(builtin / Content::BuildinFileManifestResource));
    const Json::Value* files = manifest.Find("BuildinFiles");
    ASSERT_TRUE(files && files->IsArray());
    ASSERT_EQ(2u, files->Count());
    // The expected entries follow package order and then file order, each with the location that
    // finds it in its own manifest. b.bytes and Game.txt are not marked Buildin and must be
    // absent, hence the count of two.
    const std::pair<const Package*, std::string> shipped[] = {
        {&code, std::string(Content::BuildinFilesPrefix) + "a.bytes"}, {&res, "Ostel"}};
    for (size_t i = 0; i < 2; ++i) {
        const Json::Value& element = *files->At(i);
        // `file` points into the manifest, which the Package objects above keep alive for the rest
        // of the test.
        const auto* file = shipped[i].first->manifest->FindAsset(shipped[i].second).file;
        ASSERT_TRUE(file);
        EXPECT_EQ(shipped[i].first->manifest->Data().PackageName, element.Text("PackageName"));
        EXPECT_EQ(file->FileName, element.Text("FileName"));
        EXPECT_EQ(file->FileCRC, element.Text("FileCRC32"));
        // Shipped copies keep the stored file name below a folder named after their package, and
        // must equal the downloadable bytes exactly.
        EXPECT_EQ(
            shipped[i].first->Bytes(shipped[i].second),
            ReadFileBytes(builtin / Content::RootFolderName / element.Text("PackageName") / file->FileName));
    }
    EXPECT_EQ(std::vector<std::string>{"out"}, Leftovers());
}

TEST_F(ContentTool, SameInputGivesTheSameBytesApartFromTheSequence) {
    ASSERT_EQ(0, Build("one").code);
    ASSERT_EQ(0, Build("two").code);
    // Both folders were new, so both builds have sequence 1 and even the signed manifests must
    // match. Anything that varies between runs, such as a time stamp or an unordered container,
    // would break this equality.
    const auto one = Tree(m_Folder / "one");
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, Tree(m_Folder / "two"));

    // A rebuild into the same folder raises the sequence and changes nothing else.
    ASSERT_EQ(0, Build("one").code);
    const auto again = Tree(m_Folder / "one");
    // The loop below walks the first tree only, so equal sizes are needed to notice extra files in
    // the second. A file missing there makes at() throw.
    ASSERT_EQ(one.size(), again.size());
    size_t manifests = 0;
    for (const auto& [name, bytes] : one) {
        // Just the manifests may differ, because they hold the sequence. Any other file must stay
        // identical.
        if (!name.ends_with(".manifest")) {
            EXPECT_EQ(bytes, again.at(name)) << name;
            continue;
        }
        ++manifests;
        Packages::Format::Manifest before, after;
        ASSERT_EQ("", Packages::Format::ReadManifest(ToBytes(bytes), PublicKey(), before));
        ASSERT_EQ("", Packages::Format::ReadManifest(ToBytes(again.at(name)), PublicKey(), after));
        EXPECT_EQ(1u, before.Sequence);
        EXPECT_EQ(2u, after.Sequence);
        // Levels the one field that is allowed to differ, so that comparing the serialised bodies
        // covers all the others. Bodies are compared without signatures, which change with the
        // sequence.
        after.Sequence = before.Sequence;
        EXPECT_EQ(Packages::Format::WriteManifestBody(before), Packages::Format::WriteManifestBody(after));
    }
    EXPECT_EQ(8u, manifests);  // two packages in four layouts
}

TEST_F(ContentTool, TheSequenceIsOneAboveTheEarlierBuildUnlessGiven) {
    // Reads the number from ResPackage in the PC tree. That package stays readable when the test
    // later damages DefaultPackage.
    auto sequence = [&] {
        return ReadBack(m_Folder / "out/content/CodeUp/PC/ResPackage", PublicKey()).manifest->Data().Sequence;
    };
    // The three builds trace the rule: 7 is given and stored, the next build finds 7 and writes 8,
    // and then an explicit 3 is taken although it is lower than the number on disk.
    ASSERT_EQ(0, Build("out", {"--sequence", "7"}).code);
    EXPECT_EQ(7u, sequence());
    ASSERT_EQ(0, Build("out").code);
    EXPECT_EQ(8u, sequence());
    ASSERT_EQ(0, Build("out", {"--sequence", "3"}).code);
    EXPECT_EQ(3u, sequence());

    // An earlier build that cannot be read is no guess at the number.
    const fs::path folder = m_Folder / "out/content/CodeUp/PC/DefaultPackage";
    WriteFile(folder / Packages::Format::VersionFileName, "gone\n");
    // Taken after the damage, so the comparison shows that the refused build left even the broken
    // version file as it was. Giving --sequence 9 then succeeds, because the earlier number is no
    // longer needed.
    const auto before = Tree(m_Folder / "out");
    const auto result = Build("out");
    EXPECT_EQ(1, result.code);
    EXPECT_NE(std::string::npos, result.err.find("--sequence")) << result.err;
    EXPECT_EQ(before, Tree(m_Folder / "out"));
    ASSERT_EQ(0, Build("out", {"--sequence", "9"}).code);
    EXPECT_EQ(9u, sequence());
}

TEST_F(ContentTool, ARebuildReplacesTheEarlierBuildWhole) {
    ASSERT_EQ(0, Build("out").code);
    Json::Value description = SampleDescription();
    // Drop ResPackage.
    Json::Value packages = Json::Value::Array();
    // Keeps package 0, the code package with its shipped a.bytes, so the second build is still
    // valid and has something in both output trees.
    packages.Push(*description.Find("Packages")->At(0));
    Json::Value smaller = Json::Value::Object();
    smaller.Add("Packages", std::move(packages));
    WriteSource(smaller);
    ASSERT_EQ(0, Build("out").code);
    // A build that merely wrote over the old folder would leave ResPackage in place. It must be
    // gone from the downloadable tree and from the built-in files.
    EXPECT_FALSE(fs::exists(m_Folder / "out/content/CodeUp/PC/ResPackage"));
    EXPECT_FALSE(fs::exists(m_Folder / "out/builtin/BuildinFiles/ResPackage"));
    EXPECT_EQ(ToBytes("sound a"), ReadBack(m_Folder / "out/content/CodeUp/PC/DefaultPackage", PublicKey())
                                      .Bytes(std::string(Content::BuildinFilesPrefix) + "a.bytes"));
    EXPECT_EQ(std::vector<std::string>{"out"}, Leftovers());
}

TEST_F(ContentTool, RefusalsExitOneNamingTheFileAndLeaveNothingBehind) {
    using Edit = std::function<void(Json::Value&)>;
    // The files of package p (0 code, 1 resources) as a mutable array.
    auto files = [](Json::Value& root, size_t p) -> Json::Value& {
        // Find and At are used here as read-only access, so the cast restores write access. It is
        // well defined because the description being edited is itself not const.
        return const_cast<Json::Value&>(*root.Find("Packages")->At(p)->Find("Files"));
    };
    auto fileAt = [&](Json::Value& root, size_t p, size_t f) -> Json::Value& {
        return const_cast<Json::Value&>(*files(root, p).At(f));
    };
    // Removes an entry by copying the others into a new array and moving that into place. A name
    // that does not occur leaves the contents unchanged.
    auto without = [&](Json::Value& root, size_t p, const std::string& name) {
        Json::Value kept = Json::Value::Array();
        for (size_t i = 0; i < files(root, p).Count(); ++i)
            if (files(root, p).At(i)->Text("Name") != name) kept.Push(*files(root, p).At(i));
        files(root, p) = std::move(kept);
    };
    // Each case makes one change to a fresh sample, and `reason` is a fragment the error text must
    // contain. Keep the rest of an edit valid, or the build may stop at another rule and the
    // fragment will not match.
    const struct {
        const char* what;
        Edit edit;
        const char* reason;
    } cases[] = {
        {"unsafe file name",
         [&](Json::Value& r) { files(r, 1).Push(Json::Parse(R"({"Name": "../x", "Source": "Game.txt"})")); },
         "unsafe file name"},
        {"file name with a backslash",
         [&](Json::Value& r) { files(r, 1).Push(Json::Parse(R"({"Name": "a\\b", "Source": "Game.txt"})")); },
         "unsafe file name"},
        {"unsafe source path",
         [&](Json::Value& r) { files(r, 1).Push(Json::Parse(R"({"Name": "x", "Source": "../pub"})")); },
         "unsafe source path"},
        {"unsafe asset path",
         [&](Json::Value& r) {
             files(r, 1).Push(
                 Json::Parse(R"({"Name": "x", "Source": "Game.txt", "AssetPath": "Assets/../x"})"));
         },
         "unsafe asset path"},
        {"duplicate file name",
         [&](Json::Value& r) {
             // The asset path differs from that of the existing Game.txt, so the file name is the
             // only clash.
             files(r, 1).Push(
                 Json::Parse(R"({"Name": "Game.txt", "AssetPath": "Assets/ResPackage/Other.txt"})"));
         },
         "duplicate file name \"Game.txt\""},
        {"missing gameplay module",
         [&](Json::Value& r) { without(r, 0, std::string(Content::GameplayModuleFileName)); },
         "code file \"veldmark_gameplay.so\" is missing"},
        {"missing supplement", [&](Json::Value& r) { without(r, 0, "launcher.meta"); },
         "code file \"launcher.meta\" is missing"},
        {"code file as a scene",
         [&](Json::Value& r) { fileAt(r, 0, 0).Add("Type", Json::Value::String("Scene")); },
         "a code file must be a raw file"},
        {"code file elsewhere",
         [&](Json::Value& r) {
             // Entry 1 is runtime_core.meta. The path keeps the right package and file name and
             // adds a folder "x", so a check of the last path part alone would let it through.
             fileAt(r, 0, 1).Add("AssetPath",
                                 Json::Value::String("Assets/DefaultPackage/x/runtime_core.meta"));
         },
         "a code file's asset path must be"},
        {"short name colliding with a short name",
         [&](Json::Value& r) { fileAt(r, 1, 1).Add("Address", Json::Value::String("Ostel")); },
         "short name \"Ostel\" of file \"Game.txt\" collides with file \"Ostel.scene\""},
        {"short name colliding with an asset path",
         [&](Json::Value& r) {
             // Short names and full asset paths share one lookup, as FindAsset accepts either. A
             // short name equal to another file's path would make that location ambiguous.
             fileAt(r, 1, 0).Add("Address", Json::Value::String("Assets/ResPackage/Configs/Game.txt"));
         },
         "collides with file \"Game.txt\""},
        {"tags colliding in one payload",
         [&](Json::Value& r) {
             // c.bytes has the same source as a.bytes and therefore the same content, but no tags.
             // Equal contents share one stored payload, which cannot be tagged and untagged at
             // once.
             files(r, 0).Push(Json::Parse(R"({"Name": "c.bytes", "Source": "sounds/a.bytes"})"));
         },
         "the tags of file \"c.bytes\" collide with those of file \"a.bytes\""},
        {"name the package system refuses",
         [&](Json::Value& r) { files(r, 1).Push(Json::Parse(R"({"Name": "a..b", "Source": "Game.txt"})")); },
         "unsafe file name"},
        {"tag given twice",
         [&](Json::Value& r) { fileAt(r, 1, 1).Add("Tags", Json::Parse(R"(["x", "x"])")); },
         "tag \"x\" given twice"},
        {"tagged file outside the built-in folder",
         [&](Json::Value& r) { fileAt(r, 1, 1).Add("Tags", Json::Parse(R"(["x"])")); },
         "must begin with \"Assets/DefaultPackage/BuildinFiles/\""},
        {"misspelt key", [&](Json::Value& r) { fileAt(r, 1, 1).Add("Buildn", Json::Value::Boolean(true)); },
         "unknown key \"Buildn\""},
        {"supplement outside the code package",
         [&](Json::Value& r) {
             files(r, 1).Push(Json::Parse(R"({"Name": "launcher.meta", "Supplement": true})"));
         },
         "only the code package's metadata supplements"},
        {"written supplement with a source",
         [&](Json::Value& r) {
             // The named source file exists, so the refusal has to come from the rule that a
             // written supplement takes no source.
             fileAt(r, 0, 1).Add("Source", Json::Value::String("code/runtime_core.meta"));
         },
         "has no \"Source\""},
        {"missing source", [&](Json::Value& r) { files(r, 1).Push(Json::Parse(R"({"Name": "gone.txt"})")); },
         "source of file \"gone.txt\""},
        {"duplicate package",
         [&](Json::Value& r) {
             const_cast<Json::Value&>(*r.Find("Packages")).Push(*r.Find("Packages")->At(1));
         },
         "duplicate package name \"ResPackage\""},
    };
    for (const auto& c : cases) {
        Json::Value description = SampleDescription();
        c.edit(description);
        WriteSource(description);
        const auto result = Build("out");
        EXPECT_EQ(1, result.code) << c.what;
        EXPECT_NE(std::string::npos, result.err.find(c.reason)) << c.what << ": " << result.err;
        // A missing source is reported with the path of that file. The other cases are mistakes in
        // the description, so their errors must name content.json.
        const std::string where = c.reason == std::string("source of file \"gone.txt\"")
                                      ? Path("src/gone.txt")
                                      : Path("src/content.json");
        EXPECT_NE(std::string::npos, result.err.find(where)) << c.what << ": " << result.err;
        // Neither the output folder nor a temporary one may remain. An output left by one case
        // would also turn the next build into a rebuild.
        EXPECT_TRUE(Leftovers().empty()) << c.what;
    }
    WriteSource(SampleDescription());
    // Cut-off JSON cannot be parsed at all, and must still end in exit code 1 with nothing left
    // behind.
    WriteFile(m_Folder / "src" / ContentBuild::DescriptionFileName, "{\"Packages\": [");
    EXPECT_EQ(1, Build("out").code);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ContentTool, AFailedBuildLeavesTheEarlierOneAndAForeignFolderIsNeverReplaced) {
    ASSERT_EQ(0, Build("out").code);
    const auto before = Tree(m_Folder / "out");
    // The description still names b.bytes, so the build fails on its input while a complete
    // earlier output exists.
    fs::remove(m_Folder / "src/sounds/b.bytes");
    EXPECT_EQ(1, Build("out").code);
    EXPECT_EQ(before, Tree(m_Folder / "out"));
    EXPECT_EQ(std::vector<std::string>{"out"}, Leftovers());

    // Brings b.bytes back, leaving the unfamiliar contents of "mine" as the only reason for the
    // next build to fail.
    WriteSource(SampleDescription());
    WriteFile(m_Folder / "mine/notes.txt", "keep me");
    const auto foreign = Build("mine");
    EXPECT_EQ(1, foreign.code);
    EXPECT_NE(std::string::npos, foreign.err.find("not replaced")) << foreign.err;
    EXPECT_EQ("keep me", ReadFile(m_Folder / "mine/notes.txt"));
}

TEST_F(ContentTool, ABadOrDamagedSecretKeyIsRefused) {
    WriteFile(m_Folder / "short", "abcd\n");
    std::string damaged = ReadFile(Path("sec"));
    // Changes one hex digit and leaves the length and alphabet valid, so this key has to be
    // refused for its content and not its form.
    damaged[100] = damaged[100] == '0' ? '1' : '0';  // in the public half
    WriteFile(m_Folder / "damaged", damaged);
    // The four keys fail differently: too few digits, a changed digit, no such file, and a public
    // key given where the secret one belongs. The error must name the key file in each case.
    for (const char* key : {"short", "damaged", "absent", "pub"}) {
        const auto result = Run({"build", Path("src"), Path("out"), "--key", Path(key)});
        EXPECT_EQ(1, result.code) << key;
        EXPECT_NE(std::string::npos, result.err.find(Path(key))) << key << ": " << result.err;
        EXPECT_FALSE(fs::exists(Path("out"))) << key;
    }
}

TEST_F(ContentTool, ABadCommandLineExitsTwo) {
    const std::string src = Path("src"), out = Path("out"), sec = Path("sec");
    // Covers missing arguments, an unknown command or option, one path for both key files, a
    // repeated option and unusable values. The long sequence is 2^64, one above the largest 64-bit
    // value, so it must be refused and not wrap round to 0; "7x" shows that the whole text has to
    // be a number.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"bake"},
        {"keygen", Path("p")},
        {"keygen", Path("p"), Path("p")},
        {"build", src},
        {"build", src, out},
        {"build", src, out, "--key"},
        {"build", src, out, "--key", sec, "--key", sec},
        {"build", src, out, "--key", sec, "--colour", "red"},
        {"build", src, out, "--key", sec, "--sequence", "0"},
        {"build", src, out, "--key", sec, "--sequence", "-1"},
        {"build", src, out, "--key", sec, "--sequence", "18446744073709551616"},
        {"build", src, out, "--key", sec, "--sequence", "7x"},
        {"build", src, out, "--key", sec, "--app-version", "../v1"},
        {"build", src, out, "--key", sec, "--app-version", ""},
    };
    for (const auto& line : lines) {
        const auto result = Run(line);
        EXPECT_EQ(2, result.code) << ::testing::PrintToString(line);
        EXPECT_NE(std::string::npos, result.err.find("usage:")) << result.err;
    }
    EXPECT_TRUE(Leftovers().empty());
    // The program itself exits with the same codes.
    const std::string program = CONTENT_PROGRAM;
    // std::system returns a wait status, from which WEXITSTATUS takes the exit code. The
    // redirections keep the tool's output out of the test log.
    EXPECT_EQ(2, WEXITSTATUS(std::system((program + " build >/dev/null 2>&1").c_str())));
    EXPECT_EQ(
        0,
        WEXITSTATUS(std::system(
            (program + " build '" + src + "' '" + out + "' --key '" + sec + "' >/dev/null 2>&1").c_str())));
}
