/*
 * Checks loading of named resources from one folder, against a temporary tree built anew for each
 * test. The fixture points the shared folder setting at that tree before the test body and sets it
 * again afterwards, so a test may choose another folder without disturbing the next. Names are
 * tried both where they must resolve and where they must be refused.
 */
#include "platform/engine/BuiltinResources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
namespace Builtin = Engine::BuiltinResources;

class BuiltinResourcesTest : public ::testing::Test {
protected:
    fs::path root;  // holds "builtin" and a file beside it that must stay out of reach
    fs::path folder;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "builtin-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so root is taken from pattern
        // after the call.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        root = pattern;
        folder = root / "builtin";
        fs::create_directories(folder / "BuildinFiles" / "DefaultPackage");
        Write(root / "secret", "outside");
        Builtin::SetFolder(folder.string());
    }
    void TearDown() override {
        Builtin::SetFolder("");
        fs::remove_all(root);
    }
    static void Write(const fs::path& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a Load reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
};

TEST_F(BuiltinResourcesTest, LoadsAResourceAsTheFileOfItsName) {
    // The explicit length of 10 keeps the NUL and the 0xff after it; without it the string would
    // end after 8 bytes.
    std::string bytes("{\"a\":1}\n\0\xff", 10);
    Write(folder / "BuildinFileManifest", bytes);
    Write(folder / "Empty", "");

    auto loaded = Builtin::Load("BuildinFileManifest");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(bytes, std::string(loaded->begin(), loaded->end()));
    auto empty = Builtin::Load("Empty");
    ASSERT_TRUE(empty) << "an empty resource exists";
    EXPECT_TRUE(empty->empty());
}

TEST_F(BuiltinResourcesTest, AbsentOrNonFileResourceIsNone) {
    EXPECT_FALSE(Builtin::Load("Missing"));
    EXPECT_FALSE(Builtin::Load("BuildinFiles")) << "a folder is no resource";
    Builtin::SetFolder((root / "no-such-folder").string());
    EXPECT_FALSE(Builtin::Load("Missing"));
}

TEST_F(BuiltinResourcesTest, NamesThatLeaveTheFolderAreRefused) {
    // a..b exists, as does ../secret, so a failed Load of either comes from the name and not from
    // a missing file.
    Write(folder / "a..b", "x");
    const std::string unsafe[] = {"",          ".",          "..",
                                  "../secret", "..\\secret", "BuildinFiles/DefaultPackage",
                                  "a\\b",      "a..b",       std::string("a\0b", 3),
                                  "tab\there", "del\x7f",    std::string(256, 'n')};
    for (const auto& name : unsafe) {
        EXPECT_FALSE(Builtin::IsSafeName(name)) << name;
        EXPECT_FALSE(Builtin::Load(name)) << name;
        EXPECT_FALSE(Builtin::ShippedFilePath(name, "f.bundle")) << name;
        EXPECT_FALSE(Builtin::ShippedFilePath("DefaultPackage", name)) << name;
    }
    // 255 bytes is the longest name accepted, 256 is refused above; a leading dot and UTF-8 text
    // are allowed.
    for (const auto& name : {std::string("PublisherKey"), std::string(".hidden"), std::string("名前.bytes"),
                             std::string(255, 'n')})
        EXPECT_TRUE(Builtin::IsSafeName(name)) << name;
}

TEST_F(BuiltinResourcesTest, ShippedFilePathIsBelowTheRootFolderOfItsPackage) {
    EXPECT_EQ((folder / "BuildinFiles" / "DefaultPackage" / "code_0a1b.bundle").string(),
              Builtin::ShippedFilePath("DefaultPackage", "code_0a1b.bundle"));
}

TEST_F(BuiltinResourcesTest, DefaultFolderIsBesideTheExecutable) {
    Builtin::SetFolder("");
    fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ((exe.parent_path() / "builtin").string(), Builtin::Folder());
    Builtin::SetFolder(folder.string());
    EXPECT_EQ(folder.string(), Builtin::Folder());
}

}  // namespace
