/*
 * Tests whether a bundle file counts as shipped with the game, which is answered from a JSON
 * manifest in the built-in resources. The first query parses the manifest into an index by package
 * and file name, and later queries read that index, which GameQueryServices instances share.
 * Index, CRC switch and resource folder outlive a single test, so the fixture resets them around
 * each one. A test therefore has to write its manifest before its first query. The parser tests at
 * the end call BuildinFileManifest::Parse directly and need no folder.
 */
#include "launcher/GameQueryServices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/engine/BuiltinResources.h"
#include "platform/engine/EngineLog.h"
#include "tests/support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using Element = BuildinFileManifest::Element;

// Gives a view into text, not a copy, so the string has to outlive the use. A literal works within
// one call, because the temporary string lives until the full expression ends.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class BuildinQueryTest : public ::testing::Test {
protected:
    fs::path folder;
    std::shared_ptr<Packages::IBuildinQueryServices> query = std::make_shared<GameQueryServices>();

    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern is a writable string and
        // holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "buildin-query-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        folder = pattern;
        Engine::BuiltinResources::SetFolder(folder.string());
        // Drops an index left by an earlier test; otherwise the first query would answer from that
        // test's manifest.
        BuildinFilesDetail::ResetForTests();
        GameQueryServices::CompareFileCRC = false;
    }
    void TearDown() override {
        BuildinFilesDetail::ResetForTests();
        GameQueryServices::CompareFileCRC = false;
        Engine::BuiltinResources::SetFolder("");
        fs::remove_all(folder);
    }
    void WriteManifest(const std::string& json) {
        std::ofstream(folder / "BuildinFileManifest", std::ios::binary) << json;
    }
    // Pastes the values in raw, without JSON escaping, so quotes or backslashes in them would
    // break the manifest.
    static std::string Entry(const std::string& package, const std::string& file, const std::string& crc) {
        return R"({"PackageName":")" + package + R"(","FileName":")" + file + R"(","FileCRC32":")" + crc +
               "\"}";
    }
};

TEST_F(BuildinQueryTest, AnswersByPackageAndExactFileNameAndOptionallyByCrc) {
    WriteManifest(R"({"BuildinFiles":[)" + Entry("DefaultPackage", "code.bundle", "0a1b2c3d") + "," +
                  Entry("ResPackage", "code.bundle", "ffffffff") + "," +
                  Entry("ResPackage", "nocrc.bundle", "") + "]}");
    struct Case {
        bool compareCrc;
        std::string package, file, crc;
        bool shipped;
    };
    const Case cases[] = {
        {false, "DefaultPackage", "code.bundle", "0a1b2c3d", true},
        {false, "ResPackage", "code.bundle", "ffffffff", true},  // same name, other package
        {false, "DefaultPackage", "Code.bundle", "0a1b2c3d", false},
        {false, "defaultpackage", "code.bundle", "0a1b2c3d", false},
        {false, "OtherPackage", "code.bundle", "0a1b2c3d", false},
        {false, "DefaultPackage", "other.bundle", "0a1b2c3d", false},
        {false, "DefaultPackage", "code.bundle", "12345678", true},  // CRC not compared
        {true, "DefaultPackage", "code.bundle", "0a1b2c3d", true},
        {true, "DefaultPackage", "code.bundle", "12345678", false},
        {true, "DefaultPackage", "code.bundle", "0A1B2C3D", false},
        {true, "ResPackage", "code.bundle", "0a1b2c3d", false},
        {true, "ResPackage", "nocrc.bundle", "", true},
        {true, "ResPackage", "nocrc.bundle", "00000000", false},
        {false, "ResPackage", "nocrc.bundle", "00000000", true},
    };
    for (const auto& c : cases) {
        // The switch changes between queries while the index built by the first case stays, so it
        // must take effect at query time. With it on, the CRC is compared as exact text: 0A1B2C3D
        // does not match 0a1b2c3d, and the entry with an empty CRC matches only an empty one.
        GameQueryServices::CompareFileCRC = c.compareCrc;
        EXPECT_EQ(c.shipped, query->Query(c.package, c.file, c.crc))
            << c.package << "/" << c.file << " " << c.crc << " compare " << c.compareCrc;
    }
}

TEST_F(BuildinQueryTest, FirstQueryBuildsTheIndexOnceEvenWhenItAnswersFalse) {
    WriteManifest(R"({"BuildinFiles":[)" + Entry("DefaultPackage", "a.bundle", "1") + "]}");
    // A miss still builds the index, from the manifest that lists only a.bundle. Rewriting the
    // file, using a new service object or calling Init again changes nothing after that, so
    // b.bundle stays unknown.
    EXPECT_FALSE(query->Query("DefaultPackage", "b.bundle", "1"));
    WriteManifest(R"({"BuildinFiles":[)" + Entry("DefaultPackage", "b.bundle", "1") + "]}");
    EXPECT_FALSE(GameQueryServices().Query("DefaultPackage", "b.bundle", "1")) << "never rebuilt";
    EXPECT_TRUE(query->Query("DefaultPackage", "a.bundle", "1"));
    BuildinFilesHelper::Init();
    EXPECT_FALSE(query->Query("DefaultPackage", "b.bundle", "1"));
}

TEST_F(BuildinQueryTest, WithoutAManifestNothingIsShipped) {
    // A missing manifest counts as an empty index that is already built, so the file written next
    // comes too late.
    EXPECT_FALSE(query->Query("DefaultPackage", "a.bundle", "1"));
    WriteManifest(R"({"BuildinFiles":[)" + Entry("DefaultPackage", "a.bundle", "1") + "]}");
    EXPECT_FALSE(query->Query("DefaultPackage", "a.bundle", "1"));
}

TEST_F(BuildinQueryTest, UnreadableManifestIsWarnedAboutAndShipsNothing) {
    // The entry at index 1 has no PackageName. That one bad element voids the whole list,
    // including the well-formed a.bundle before it.
    WriteManifest(R"({"BuildinFiles":[)" + Entry("DefaultPackage", "a.bundle", "1") + R"(,{"FileName":1}]})");
    Engine::LogCapture log;
    EXPECT_FALSE(query->Query("DefaultPackage", "a.bundle", "1"));
    EXPECT_EQ(std::vector<std::string>{"Built-in resource BuildinFileManifest is unreadable: "
                                       "BuildinFiles[1].PackageName is not a string"},
              log.Texts(Engine::LogLevel::Warning));
}

TEST_F(BuildinQueryTest, DuplicateEntryReachesTheFirstCallerAndLeavesThePartialIndex) {
    WriteManifest(R"({"BuildinFiles":[)" + Entry("DefaultPackage", "a.bundle", "1") + "," +
                  Entry("ResPackage", "a.bundle", "2") + "," + Entry("DefaultPackage", "a.bundle", "3") +
                  "," + Entry("DefaultPackage", "after.bundle", "4") + "]}");
    try {
        // The file asked for is listed correctly, but this is the query that builds the index, so
        // it receives the error about the other package's duplicate.
        query->Query("ResPackage", "a.bundle", "2");
        FAIL() << "no duplicate-entry error";
    } catch (const BuildinFilesHelper::DuplicateEntryError& error) {
        EXPECT_STREQ("BuildinFileManifest lists the file \"a.bundle\" of package \"DefaultPackage\" twice",
                     error.what());
    }
    // Comparing CRCs shows which duplicate was kept: 1 belongs to the first entry, 3 to the
    // rejected one.
    GameQueryServices::CompareFileCRC = true;
    EXPECT_TRUE(query->Query("DefaultPackage", "a.bundle", "1")) << "the first entry stays";
    EXPECT_TRUE(query->Query("ResPackage", "a.bundle", "2"));
    EXPECT_FALSE(query->Query("DefaultPackage", "after.bundle", "4")) << "the build stopped at the duplicate";
}

TEST(BuildinFileManifestParse, ReadsTheListInOrderAndIgnoresOtherMembers) {
    auto manifest = BuildinFileManifest::Parse(
        Bytes(R"({"Version":2,"BuildinFiles":[{"PackageName":"P","FileName":"b","FileCRC32":"x","Size":3},)"
              R"({"FileCRC32":"","FileName":"a\u00e9","PackageName":"P"}]})"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ((std::vector<Element>{{"P", "b", "x"}, {"P", "a\xc3\xa9", ""}}), manifest->BuildinFiles);

    for (const char* empty : {R"({})", R"({"BuildinFiles":[]})"}) {
        auto none = BuildinFileManifest::Parse(Bytes(empty));
        ASSERT_TRUE(none) << empty;
        EXPECT_TRUE(none->BuildinFiles.empty()) << empty;
    }
}

TEST(BuildinFileManifestParse, RefusesEveryOtherShapeWithItsReason) {
    // Offsets count bytes from zero: in the bad-encoding case 33 bytes stand before the ff, hence
    // offset 33.
    const std::pair<std::string, std::string> cases[] = {
        {"", "not JSON: The document is empty. at offset 0"},
        {"[]", "not a JSON object"},
        {R"({"BuildinFiles":{}})", "BuildinFiles is not an array"},
        {R"({"BuildinFiles":[1]})", "BuildinFiles[0] is not an object"},
        {R"({"BuildinFiles":[{"PackageName":"P","FileName":"f"}]})",
         "BuildinFiles[0].FileCRC32 is not a string"},
        {R"({"BuildinFiles":[{"PackageName":"P","FileName":null,"FileCRC32":""}]})",
         "BuildinFiles[0].FileName is not a string"},
        {"{\"BuildinFiles\":[{\"PackageName\":\"\xff\",\"FileName\":\"f\",\"FileCRC32\":\"\"}]}",
         "not JSON: Invalid encoding in string. at offset 33"},
        {R"({"BuildinFiles":[]} x)",
         "not JSON: The document root must not be followed by other values. at offset 20"},
        {std::string(200000, '['), ""},
    };
    for (const auto& [json, reason] : cases) {
        std::string error;
        EXPECT_FALSE(BuildinFileManifest::Parse(Bytes(json), &error)) << json.substr(0, 60);
        // An empty reason means that only the refusal is checked, not its text. The 200000 open
        // brackets use it: a parser that recursed once per bracket could run out of stack there.
        if (!reason.empty()) {
            EXPECT_EQ(reason, error);
        }
    }
}

TEST(BuildinFilesDefineTest, RootFolderIsTheSharedContentName) {
    EXPECT_EQ(Content::RootFolderName, BuildinFilesDefine::RootFolderName);
}

}  // namespace
