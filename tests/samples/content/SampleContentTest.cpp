// The sample content the build put beside the player, read as the player
// reads it: the built-in key and shipped-file index, both packages' signed
// manifests, the code files' signatures and the supplements against this
// host, and every asset the main scene asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/hotupdate/SupplementFormat.h"
#include "platform/json/Json.h"
#include "platform/packages/ContentFormat.h"
#include "platform/packages/ContentNames.h"
#include "platform/packages/Signing.h"
#include "tests/support/Files.h"

using TestSupport::ReadFile;
using TestSupport::ReadFileBytes;

namespace fs = std::filesystem;
namespace Format = Packages::Format;

namespace {

class SampleContent : public ::testing::Test {
protected:
    void SetUp() override {
        // PLAYER_DIR comes from the build as a macro, so the test reads the output of that same
        // build.
        const fs::path player = PLAYER_DIR;
        m_Tree = player / "content/CodeUp/PC";
        m_Builtin = player / "builtin";
        std::string keyText = ReadFile(m_Builtin / Content::PublisherKeyResource);
        // A text file may end in a line feed, which is not a hex digit and has to go before
        // decoding.
        if (keyText.ends_with('\n')) keyText.pop_back();
        m_Key = Signing::FromHex(keyText);
        // A fatal failure in SetUp skips the test body, so no signature is checked against a key
        // of the wrong length.
        ASSERT_EQ(Signing::PublicKeyBytes, m_Key.size());
    }

    std::unique_ptr<Format::IndexedManifest> Package(const std::string& name) {
        std::string version;
        // The readers return an error text, empty on success. The version read here forms the name
        // of the manifest file, so it must come first. EXPECT is used because ASSERT returns
        // without a value and cannot stand in a function that returns one.
        EXPECT_EQ("", Format::ReadVersionFile(ReadFile(m_Tree / name / Format::VersionFileName), version));
        Format::Manifest manifest;
        EXPECT_EQ("", Format::ReadManifest(ReadFileBytes(m_Tree / name / Format::ManifestFileName(version)),
                                           m_Key, manifest));
        EXPECT_EQ(name, manifest.PackageName);
        return std::make_unique<Format::IndexedManifest>(std::move(manifest));
    }
    std::vector<uint8_t> Bytes(const std::string& package, const Format::IndexedManifest& manifest,
                               const std::string& location) {
        const auto found = manifest.FindAsset(location);
        // An unknown location gives an empty result and no failure of its own, so callers have to
        // check the size.
        if (!found.file) return {};
        auto bytes = ReadFileBytes(m_Tree / package / found.file->FileName);
        // Compares the file on disk with the hash in the signed manifest, which ties its contents
        // to the signature.
        EXPECT_EQ(found.file->FileHash, Format::Sha256Hex(bytes)) << location;
        return bytes;
    }

    fs::path m_Tree;
    fs::path m_Builtin;
    std::vector<uint8_t> m_Key;
};

}  // namespace

TEST_F(SampleContent, CodePackageHoldsSignedCodeForThisHostAndTheTaggedSounds) {
    const auto code = Package(std::string(Content::CodePackageName));
    const std::string package(Content::CodePackageName);
    const auto module = Bytes(
        package, *code, std::string(Content::CodeAssetFolder) + std::string(Content::GameplayModuleFileName));
    // Needed before the first four bytes are read below.
    ASSERT_GT(module.size(), 4u);
    EXPECT_EQ(Signing::CodeSignatureCheck::Valid,
              Signing::VerifyCodeFile(package, Content::GameplayModuleFileName, module, m_Key));
    // The literal is split because E is a hex digit: written as one piece, the escape would
    // swallow it. These four bytes open every ELF file.
    EXPECT_EQ(
        "\x7f"
        "ELF",
        std::string(module.begin(), module.begin() + 4));
    for (std::string_view meta : Content::AOTMetaAssemblyFiles) {
        const auto bytes = Bytes(package, *code, std::string(Content::CodeAssetFolder) + std::string(meta));
        EXPECT_EQ(Signing::CodeSignatureCheck::Valid, Signing::VerifyCodeFile(package, meta, bytes, m_Key))
            << meta;
        EXPECT_EQ(HotUpdate::LoadImageErrorCode::OK, HotUpdate::Supplement::Check(bytes)) << meta;
    }

    std::vector<std::string> tagged;
    for (const auto& file : code->Data().Files)
        if (file.HasTag(Content::TaggedFilesTag))
            for (const auto& asset : file.Assets) {
                EXPECT_TRUE(asset.AssetPath.starts_with(Content::BuildinFilesPrefix)) << asset.AssetPath;
                // Adds the file name once per asset, so the count below is one of assets; a file
                // with two would count twice.
                tagged.push_back(file.FileName);
            }
    EXPECT_EQ(3u, tagged.size());

    // One of them ships with the player, as the package names it.
    const Json::Value index = Json::Parse(ReadFile(m_Builtin / Content::BuildinFileManifestResource));
    const Json::Value& shipped = *index.Find("BuildinFiles");
    // Has to stop the test on failure, since element 0 is read next.
    ASSERT_EQ(1u, shipped.Count());
    const Json::Value& element = *shipped.At(0);
    EXPECT_EQ(package, element.Text("PackageName"));
    // Looked up by file name, because the index names the stored file and not an asset location.
    const auto* file = code->FindFile(element.Text("FileName"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->HasTag(Content::TaggedFilesTag));
    EXPECT_EQ(file->FileCRC, element.Text("FileCRC32"));
    // The copy beside the player must match the package's file byte for byte, not just in its
    // checksum.
    EXPECT_EQ(ReadFileBytes(m_Tree / package / file->FileName),
              ReadFileBytes(m_Builtin / Content::RootFolderName / package / file->FileName));
}

TEST_F(SampleContent, ResourcePackageHoldsTheMainSceneAndEveryAssetItAsksFor) {
    const std::string package(Content::ResourcePackageName);
    const auto res = Package(package);
    const auto scene = res->FindAsset(Content::MainSceneName);
    ASSERT_TRUE(scene.asset);
    EXPECT_EQ(Format::AssetKind::Scene, scene.asset->Kind);
    const Json::Value description = Json::Parse(ReadFile(m_Tree / package / scene.file->FileName));
    // Every field of the scene that names an asset names one of the package.
    size_t assets = 0;
    const Json::Value& objects = *description.Find("objects");
    for (size_t o = 0; o < objects.Count(); ++o) {
        // Components and fields are optional: an object without components skips the loop, and a
        // component without fields is passed over.
        const Json::Value* components = objects.At(o)->Find("components");
        for (size_t c = 0; components && c < components->Count(); ++c) {
            const Json::Value* fields = components->At(c)->Find("fields");
            if (!fields) continue;
            for (const auto& member : fields->Members()) {
                // A key ending in "Asset" marks its value as a location in the package; other
                // fields are not looked at.
                if (!member.key.ends_with("Asset")) continue;
                ++assets;
                // Bytes also checks the hash, so a non-empty result means that the asset is
                // listed, present and unchanged.
                EXPECT_FALSE(Bytes(package, *res, member.value.AsText()).empty()) << member.value.AsText();
            }
        }
    }
    // Fixes the number of references, so the loops cannot pass by finding none.
    EXPECT_EQ(3u, assets);
}
