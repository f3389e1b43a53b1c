/*
 * Exercises the package format from digest text, through signing and reading back, to the folder a
 * writer leaves on disk. The reading functions report by returned text, where an empty string
 * means success, while PackageWriter throws std::invalid_argument on bad input. Several tests
 * share one sample package and look for its exact field values in the serialized body, so changing
 * the sample means changing them too. Signing tests generate their own key pairs, so no test
 * depends on another's state.
 */
#include "platform/packages/ContentFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/packages/Signing.h"
#include "tests/support/Files.h"

using TestSupport::ReadFile;

namespace {

using namespace Packages::Format;

// Copies by the string's own length, so NUL bytes inside a std::string survive the conversion.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The three files differ on purpose: an extension with an asset that has no address, an asset with
// an address but no tags, and a file without extension shared by two assets. Their order matters,
// because tests reach them as Files[0] and Files[2].
PackageWriter SampleWriter() {
    PackageWriter writer("DefaultPackage", "2026-12-26-1", 7);
    writer.AddFile(Bytes("module bytes"), ".bytes", {"code"},
                   {{"Assets/DefaultPackage/veldmark_gameplay.so", "", AssetKind::RawFile}});
    writer.AddFile(Bytes("{\"name\":\"Ostel\"}"), ".scene", {},
                   {{"Assets/Scenes/Ostel.scene", "Ostel", AssetKind::Scene}});
    writer.AddFile(Bytes("sound"), "", {"asssoundtab", "audio"},
                   {{"Assets/DefaultPackage/BuildinFiles/a.ogg", "a", AssetKind::RawFile},
                    {"Assets/DefaultPackage/BuildinFiles/b.ogg", "b", AssetKind::RawFile}});
    return writer;
}

TEST(ContentFormat, DigestTextForms) {
    EXPECT_EQ(Crc32Text(Bytes("123456789")), "cbf43926");
    // Empty input still yields eight digits, so the text form is padded with zeros.
    EXPECT_EQ(Crc32Text({}), "00000000");
    EXPECT_EQ(Sha256Hex(Bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Feeding "a" and then "bc" must give the same digest as hashing "abc" in one call; the split
    // may not influence the result.
    Sha256 incremental;
    incremental.Update("a", 1);
    incremental.Update("bc", 2);
    EXPECT_EQ(incremental.FinishHex(), Sha256Hex(Bytes("abc")));
}

TEST(ContentFormat, SignedManifestReadsBackWithItsLookups) {
    const auto keys = Signing::GenerateKeyPair();
    const auto writer = SampleWriter();
    Manifest read;
    ASSERT_EQ(ReadManifest(writer.SignedManifest(keys.secretKey), keys.publicKey, read), "");
    EXPECT_EQ(read.PackageName, "DefaultPackage");
    EXPECT_EQ(read.PackageVersion, "2026-12-26-1");
    EXPECT_EQ(read.Sequence, 7u);
    // ASSERT rather than EXPECT, because indexing Files[2] below would be out of bounds on a
    // shorter list.
    ASSERT_EQ(read.Files.size(), 3u);
    const auto& sound = read.Files[2];
    EXPECT_EQ(sound.FileName, Sha256Hex(Bytes("sound")));
    EXPECT_EQ(sound.FileSize, 5u);
    EXPECT_EQ(sound.FileCRC, Crc32Text(Bytes("sound")));
    EXPECT_EQ(sound.Tags, (std::vector<std::string>{"asssoundtab", "audio"}));
    ASSERT_EQ(sound.Assets.size(), 2u);
    // A stored name is the content hash followed by the extension. The sound file was added with
    // an empty extension, so its name above is the bare hash.
    EXPECT_EQ(read.Files[0].FileName, Sha256Hex(Bytes("module bytes")) + ".bytes");

    // The manifest is handed over here, so neither read nor the sound reference into it may be
    // used afterwards.
    const IndexedManifest index(std::move(read));
    EXPECT_EQ(index.FindAsset("Ostel").asset->AssetPath, "Assets/Scenes/Ostel.scene");
    EXPECT_EQ(index.FindAsset("Assets/Scenes/Ostel.scene").asset->Kind, AssetKind::Scene);
    // Either asset of a shared file leads to the same stored file: "b" resolves to the sound bytes
    // just as "a" would.
    EXPECT_EQ(index.FindAsset("b").file->FileName, Sha256Hex(Bytes("sound")));
    // Locations are case-sensitive, and a miss is reported as a null asset.
    EXPECT_EQ(index.FindAsset("ostel").asset, nullptr);
    EXPECT_NE(index.FindFile(Sha256Hex(Bytes("sound"))), nullptr);
}

TEST(ContentFormat, SignatureRefusals) {
    const auto keys = Signing::GenerateKeyPair();
    const auto other = Signing::GenerateKeyPair();
    const auto writer = SampleWriter();
    const auto good = writer.SignedManifest(keys.secretKey);
    Manifest read;

    auto tampered = good;
    // Flipping one bit keeps the length and the ending intact, so the data still counts as signed
    // and fails at the signature itself.
    tampered[20] ^= 1;
    EXPECT_EQ(ReadManifest(tampered, keys.publicKey, read), "manifest signature is not valid");
    EXPECT_EQ(ReadManifest(good, other.publicKey, read), "manifest signature is not valid");
    EXPECT_EQ(ReadManifest(Bytes(writer.ManifestBody()), keys.publicKey, read), "manifest is not signed");
    EXPECT_EQ(ReadManifest({}, keys.publicKey, read), "manifest is not signed");
    auto badTrailer = good;
    // The last byte belongs to the marker that identifies signed data. Once it is damaged the
    // input is reported as unsigned, not as wrongly signed.
    badTrailer.back() = 'x';
    EXPECT_EQ(ReadManifest(badTrailer, keys.publicKey, read), "manifest is not signed");
    // A correctly signed body that is no manifest is still refused.
    EXPECT_EQ(ReadManifest(SignManifest("[1]", keys.secretKey), keys.publicKey, read),
              "manifest must be a JSON object");
}

TEST(ContentFormat, HostileNamesAreRefused) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // The length limit is tested on both sides, 255 bytes accepted and 256 refused. The NUL case
    // passes its length of 3 explicitly; without it the string would end at the NUL and become the
    // acceptable name "a".
    const Case cases[] = {
        {"abc.bytes", true},
        {std::string(255, 'a'), true},
        {"a.b-c_d", true},
        {"", false},
        {std::string(256, 'a'), false},
        {"a/b", false},
        {"/abs", false},
        {"a\\b", false},
        {"..", false},
        {"a..b", false},
        {".", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\x7f", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckName(c.name, "file name").empty(), c.accepted) << Quote(c.name);
        // Versions follow the same character rules but have their own length limit, so a name
        // longer than that limit cannot be expected to get the same verdict.
        if (c.name.size() <= MaxVersionBytes) {
            EXPECT_EQ(CheckVersion(c.name).empty(), c.accepted) << Quote(c.name);
        }
    }
    EXPECT_FALSE(CheckVersion(std::string(MaxVersionBytes + 1, 'v')).empty());
    // The four bytes are a, NUL, newline and a double quote. The last three come out as \x00, \x0a
    // and \x22, which keeps quoted text on one line and its end unambiguous.
    EXPECT_EQ(Quote(std::string("a\0\n\"", 4)), "\"a\\x00\\x0a\\x22\"");
}

TEST(ContentFormat, VersionFile) {
    std::string version;
    EXPECT_EQ(ReadVersionFile("v1\n", version), "");
    EXPECT_EQ(version, "v1");
    EXPECT_EQ(ReadVersionFile("v2\r\n", version), "");
    EXPECT_EQ(version, "v2");
    EXPECT_EQ(ReadVersionFile("v3", version), "");
    EXPECT_EQ(version, "v3");
    // At most one line ending is dropped: "v1\n\n" still holds a newline afterwards and is
    // refused, and "\n" leaves an empty version.
    for (const std::string& bad :
         std::vector<std::string>{"", "\n", "v1\n\n", "../up", "a/b", " v1\tx", std::string(2000, 'v')})
        EXPECT_NE(ReadVersionFile(bad, version), "") << Quote(bad);
}

TEST(ContentFormat, BodyRefusals) {
    const auto writer = SampleWriter();
    const std::string good = writer.ManifestBody();
    const std::string hash = Sha256Hex(Bytes("sound"));
    Manifest read;
    // Proves the unedited body parses, so a refusal below comes from the edit made to it.
    ASSERT_EQ(ParseManifestBody(good, read), "");

    // Edits the first match in a fresh copy of the good body. The return type is deduced as a
    // plain string, so the caller gets a copy and not a reference to the local body.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string body = good;
        const auto at = body.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return body.replace(at, from.size(), to);
    };
    struct Case {
        std::string body;
        std::string errorPart;
    };
    // Each edit should break one rule and pass the checks before it: "other" is a well-formed file
    // name, so it gets as far as the hash comparison. The size 1099511627777 is 2^40 + 1. The NUL
    // case gives its length, 19 bytes of JSON plus the NUL and a brace, so the tail is not cut
    // off. Of the byte sequences, ed a0 80 encodes a surrogate and c0 af is an overlong slash.
    const Case cases[] = {
        {"", "no valid JSON"},
        {"{\"FormatVersion\":1", "no valid JSON"},
        {"\"text\"", "must be a JSON object"},
        {replace("\"FormatVersion\":1", "\"FormatVersion\":2"), "format is not 1"},
        {replace("\"PackageName\":\"DefaultPackage\"", "\"PackageName\":\"../x\""), "package name"},
        {replace("\"PackageVersion\":\"2026-12-26-1\"", "\"PackageVersion\":\"a/b\""), "package version"},
        {replace("\"Sequence\":7", "\"Sequence\":-7"), "Sequence"},
        {replace("\"FileName\":\"" + hash + "\"", "\"FileName\":\"" + hash + "/x\""), "holds \"/\""},
        {replace("\"FileName\":\"" + hash + "\"", "\"FileName\":\"..\""), "holds \"..\""},
        {replace("\"FileName\":\"" + hash + "\"", "\"FileName\":\"other\""),
         "does not start with its SHA-256"},
        {replace("\"FileSize\":5", "\"FileSize\":1099511627777"), "FileSize"},
        {replace("\"FileSize\":5", "\"FileSize\":5.5"), "FileSize"},
        {replace("\"FileCRC\":\"" + Crc32Text(Bytes("sound")), "\"FileCRC\":\"ABCDEF01"), "FileCRC"},
        {replace("\"FileHash\":\"" + hash, "\"FileHash\":\"" + std::string(63, 'a')), "FileHash"},
        {replace("\"Kind\":\"Scene\"", "\"Kind\":\"Prefab\""), "unknown asset kind"},
        {replace("\"Address\":\"b\"", "\"Address\":\"a\""), "location \"a\" twice"},
        {replace("\"AssetPath\":\"Assets/DefaultPackage/BuildinFiles/b.ogg\"",
                 "\"AssetPath\":\"Assets/DefaultPackage/BuildinFiles/a.ogg\""),
         "twice"},
        {replace("\"Tags\":[\"code\"]", "\"Tags\":[\"\\u0001\"]"), "control character"},
        {replace("\"Tags\":[\"code\"]", "\"Tags\":[7]"), "tag must be a string"},
        {"{\"FormatVersion\":1,\"x\":" + std::string(200000, '[') + "}", "nests too deep"},
        {"{\"FormatVersion\":1,\"Files\":[[[[]]]]}", "must be an object"},
        {std::string("{\"FormatVersion\":1}\0{", 21), "a NUL at byte"},
        {"{\"FormatVersion\":1,\"PackageName\":\"\xed\xa0\x80\"}", "not UTF-8"},
        {"{\"FormatVersion\":1,\"PackageName\":\"\xc0\xaf\"}", "not UTF-8"},
        {"{\"FormatVersion\":1,\"PackageName\":\"\xff\xfe\"}", "no valid JSON"},
    };
    for (const auto& c : cases) {
        const auto error = ParseManifestBody(c.body, read);
        // Only a fragment of the error is matched, so wording around it may change. The printed
        // body is cut to 300 bytes because one case is over 200000 long.
        EXPECT_NE(error.find(c.errorPart), std::string::npos)
            << "error: " << error << "\nbody: " << c.body.substr(0, 300);
    }

    // The same file twice.
    Manifest twice = writer.Data();
    // The duplicate is made on a copy of the manifest data, since adding the same bytes through
    // the writer would merge them into one entry.
    twice.Files.push_back(twice.Files[0]);
    EXPECT_NE(ParseManifestBody(WriteManifestBody(twice), read).find("twice"), std::string::npos);
}

TEST(ContentFormat, WriterMergesSameBytesAndRefusesBadInput) {
    PackageWriter writer("ResPackage", "1", 1);
    writer.AddFile(Bytes("x"), ".bytes", {"t1"}, {{"Assets/a", "", AssetKind::RawFile}});
    const auto& merged =
        writer.AddFile(Bytes("x"), ".bytes", {"t1", "t2"}, {{"Assets/b", "", AssetKind::RawFile}});
    EXPECT_EQ(writer.Data().Files.size(), 1u);
    // Tags are united without repeats: {"t1"} and {"t1", "t2"} give two tags, while both assets
    // are kept.
    EXPECT_EQ(merged.Tags, (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(merged.Assets.size(), 2u);
    EXPECT_THROW(writer.AddFile(Bytes("y"), "/x", {}, {}), std::invalid_argument);
    // The bytes are new, but "Assets/a" already belongs to the first file, and one path cannot
    // lead to two files.
    EXPECT_THROW(writer.AddFile(Bytes("z"), "", {}, {{"Assets/a", "", AssetKind::RawFile}}),
                 std::invalid_argument);
    EXPECT_THROW(PackageWriter("a/b", "1", 1), std::invalid_argument);
    EXPECT_THROW(PackageWriter("p", "..", 1), std::invalid_argument);
}

TEST(ContentFormat, WriteToMakesTheServerFolder) {
    const auto keys = Signing::GenerateKeyPair();
    // The process id keeps simultaneous runs apart. None of these folders is created here, so
    // WriteTo has to make the whole chain.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("veldmark-format-" + std::to_string(::getpid())) / "CodeUp" / "PC" /
                        "DefaultPackage";
    const auto writer = SampleWriter();
    ASSERT_EQ(writer.WriteTo(folder, keys.secretKey), "");
    EXPECT_EQ(ReadFile(folder / "package.version"), "2026-12-26-1\n");
    const auto manifest = ReadFile(folder / "package-2026-12-26-1.manifest");
    Manifest read;
    EXPECT_EQ(ReadManifest(Bytes(manifest), keys.publicKey, read), "");
    // Files lie directly in the folder under their manifest names, and hashing what was written
    // must give the listed hash again.
    for (const auto& file : read.Files)
        EXPECT_EQ(Sha256Hex(Bytes(ReadFile(folder / file.FileName))), file.FileHash) << file.FileName;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
    // Three content files, the version file and the manifest make five.
    EXPECT_EQ(entries, 5u);  // no temporary left behind
    // Three steps up from DefaultPackage, past PC and CodeUp, is the folder named after the
    // process id, so the whole tree goes and the shared temp directory stays.
    std::filesystem::remove_all(folder.parent_path().parent_path().parent_path());
}

}  // namespace
