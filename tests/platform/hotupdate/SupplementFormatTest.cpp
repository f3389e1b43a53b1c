/*
 * Checks the binary supplements that tie a code module to one build of the host, and the build
 * script that computes the digests they carry. Write turns a role index or free contents into
 * bytes, Parse reads the layout back without regard to the host, and Check also compares the
 * result with the host's role table. Damage to layout or checksum is reported first, then an
 * unknown role or library, and last a digest that differs. The script tests work apart from this,
 * running CMake on a temporary folder of headers and reading the digest out of the source text it
 * generates.
 */
#include "platform/hotupdate/SupplementFormat.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/packages/ContentNames.h"
#include "platform/packages/Signing.h"

namespace {

namespace S = HotUpdate::Supplement;
using Code = HotUpdate::LoadImageErrorCode;

TEST(SupplementFormat, HostRolesFollowTheCodeFileList) {
    const auto& roles = S::HostRoles();
    // The loop below uses one index for both lists, so it must not start if their sizes differ.
    // Write(i) relies on the same shared order.
    ASSERT_EQ(roles.size(), Content::AOTMetaAssemblyFiles.size());
    for (size_t i = 0; i < roles.size(); ++i) {
        SCOPED_TRACE(roles[i].fileName);
        EXPECT_EQ(roles[i].fileName, Content::AOTMetaAssemblyFiles[i]);
        // A library role is named after its library; placeholders share one digest.
        if (roles[i].library.empty()) {
            EXPECT_EQ(roles[i].digest, S::PlaceholderDigest());
        } else {
            EXPECT_EQ(std::string(roles[i].library) + ".meta", roles[i].fileName);
            EXPECT_NE(roles[i].digest, S::PlaceholderDigest());
        }
    }
    // The result points into the host's own table, hence the comparison of addresses. The lookup
    // takes the full file name: without ".meta" it finds nothing.
    EXPECT_EQ(S::FindHostRole("platform_kit.meta"), &roles[9]);
    EXPECT_EQ(S::FindHostRole("platform_kit"), nullptr);
}

TEST(SupplementFormat, EveryWrittenRoleChecksOkAlsoWithItsSignatureTrailer) {
    const auto keys = Signing::GenerateKeyPair();
    for (size_t i = 0; i < Content::AOTMetaAssemblyFiles.size(); ++i) {
        const std::string name(Content::AOTMetaAssemblyFiles[i]);
        SCOPED_TRACE(name);
        const auto bytes = S::Write(i);
        const auto parsed = S::Parse(bytes);
        // Must stop here on failure, since the next check dereferences the optional.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->roleFileName, name);
        EXPECT_EQ(S::Check(bytes), Code::OK);
        // A signature behind the checksum is accepted, although a single stray byte there is
        // refused in the damage test below. The trailer has to be recognised as such; trailing
        // data is not simply ignored.
        EXPECT_EQ(S::Check(Signing::SignCodeFile(Content::CodePackageName, name, bytes, keys.secretKey)),
                  Code::OK);
    }
    // The size of the list is one past the last valid index.
    EXPECT_THROW((void)S::Write(Content::AOTMetaAssemblyFiles.size()), std::out_of_range);
    // The name's length is stored in one byte, which holds at most 255, so a name of 256
    // characters cannot be written.
    EXPECT_THROW((void)S::Write(S::Contents{std::string(256, 'a'), "", {}}), std::invalid_argument);
}

TEST(SupplementFormat, DamagedBytesAreBadImageFormat) {
    const auto good = S::Write(9);
    // Changes a copy and leaves the checksum as it was, so a change before the checksum also makes
    // the checksum stale.
    auto edit = [&](auto change) {
        auto bytes = good;
        change(bytes);
        return bytes;
    };
    // Damage behind a checksum that was made to match again.
    auto resealed = [&](auto change) {
        // The last four bytes are the checksum. They are cut off before the change, so that the
        // change sees only the data the new checksum will cover.
        auto bytes = good;
        bytes.resize(bytes.size() - 4);
        change(bytes);
        const auto crc = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
        // Lowest byte first: a checksum of 0x11223344 is appended as 44 33 22 11.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(crc >> shift));
        return bytes;
    };
    // Byte 6 is the version and byte 7 the length of the name that starts at byte 8. The library's
    // length follows the name: "platform_kit.meta" has 17 characters, so it sits at 8 + 17 = 25.
    // The byte ten from the end lies in the digest, which fills the 32 bytes before the checksum.
    // The resealed cases have a valid checksum, so only the checks of lengths and version can
    // refuse them.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"magic only", {'V', 'M', 'M', 'E', 'T', 'A'}},
        {"other magic", edit([](auto& b) { b[0] = 'X'; })},
        {"other version", edit([](auto& b) { b[6] = 2; })},
        {"flipped digest byte", edit([](auto& b) { b[b.size() - 10] ^= 1; })},
        {"flipped checksum", edit([](auto& b) { b.back() ^= 0x80; })},
        {"one byte short", edit([](auto& b) { b.pop_back(); })},
        {"one byte more", edit([](auto& b) { b.push_back(0); })},
        {"name length past the end", resealed([](auto& b) { b[7] = 250; })},
        {"library length past the end", resealed([](auto& b) { b[8 + b[7]] = 200; })},
        {"digest one byte short", resealed([](auto& b) { b.pop_back(); })},
        {"a byte after the digest", resealed([](auto& b) { b.push_back(0); })},
        {"resealed other version", resealed([](auto& b) { b[6] = 0; })},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(S::Parse(bytes));
        EXPECT_EQ(S::Check(bytes), Code::BAD_IMAGE_FORMAT);
    }
    // Every prefix of a good supplement is damaged.
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_EQ(S::Check(std::span(good).first(size)), Code::BAD_IMAGE_FORMAT) << size;
}

TEST(SupplementFormat, RoleLibraryAndDigestAreComparedWithTheHost) {
    const S::HostRole& kit = S::HostRoles()[9];
    S::Digest other = kit.digest;
    // Alters the first digest byte, so a comparison that skipped the start of the digest would be
    // noticed.
    other[0] ^= 0xff;
    // Where several things are wrong, the library decides before the digest: "platform_kit.meta"
    // with no library and the placeholder digest is UNKNOWN_LIBRARY, not DIGEST_DIFFERS. A
    // placeholder role is still held to its digest, as the runtime_core pair shows.
    const std::vector<std::pair<S::Contents, Code>> cases = {
        {{"platform_kit.meta", "platform_kit", kit.digest}, Code::OK},
        {{"unknown.meta", "platform_kit", kit.digest}, Code::UNKNOWN_LIBRARY},
        {{"platform_kit.meta", "platform_engine", kit.digest}, Code::UNKNOWN_LIBRARY},
        {{"platform_kit.meta", "", S::PlaceholderDigest()}, Code::UNKNOWN_LIBRARY},
        {{"runtime_core.meta", "", S::PlaceholderDigest()}, Code::OK},
        {{"runtime_core.meta", "", kit.digest}, Code::DIGEST_DIFFERS},
        {{"platform_kit.meta", "platform_kit", other}, Code::DIGEST_DIFFERS},
    };
    for (const auto& [contents, expected] : cases) {
        SCOPED_TRACE(contents.roleFileName + " / " + contents.library);
        const auto bytes = S::Write(contents);
        // Holds for the refused contents as well, because Parse looks at the layout alone and
        // Write accepts roles the host does not have.
        EXPECT_EQ(S::Parse(bytes), contents);
        EXPECT_EQ(S::Check(bytes), expected);
    }
}

// The build's digest script, run on a small folder of headers.
class HostDigestScript : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = std::filesystem::temp_directory_path() /
                ("host_digests_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder of the same name may be left from a run that was broken off, and its headers
        // would enter the digest.
        std::filesystem::remove_all(m_Dir);
        // Put opens files but creates no folders, so both must exist before a test writes into
        // them.
        std::filesystem::create_directories(m_Dir / "lib");
        std::filesystem::create_directories(m_Dir / "more");
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    // Replaces a file that exists. The temporary stream closes at the end of the statement, so the
    // text is on disk before the script runs.
    void Put(const std::string& path, const std::string& text) { std::ofstream(m_Dir / path) << text; }

    // The digest the script gives role "lib.meta" of folders lib and more.
    std::string Digest() {
        const auto out = m_Dir / "out.cpp";
        // Each role is written as name|library|folders, with commas between folders, semicolons
        // between roles and "-" for none. The quotes keep the shell from reading | and ; as its
        // own signs. CMake needs the -D settings ahead of -P, or the script would not see them.
        const std::string command =
            std::string(VELDMARK_CMAKE) + " -DSOURCE_DIR=" + m_Dir.string() + " -DOUTPUT=" + out.string() +
            " \"-DROLES=lib.meta|lib|lib,more;ph.meta|-|-\" -P " + VELDMARK_DIGEST_SCRIPT;
        // Failures come back as text. "script failed" has 13 characters, so the test's check for
        // 64 stops there and prints it.
        if (std::system(command.c_str()) != 0) return "script failed";
        std::ifstream file(out);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::smatch match;
        if (!std::regex_search(text, match, std::regex("\"lib\\.meta\", \"lib\", \"([0-9a-f]{64})\"")))
            return "no entry";
        // The script and the C++ code each produce the placeholder digest, and the two must agree,
        // or every placeholder role would be refused.
        EXPECT_NE(text.find("{\"ph.meta\", \"\", \"" + Signing::ToHex(S::PlaceholderDigest()) + "\"}"),
                  std::string::npos);
        return match[1];
    }

    std::filesystem::path m_Dir;
};

TEST_F(HostDigestScript, DigestFollowsTheHeadersOnly) {
    Put("lib/A.h", "int a();\n");
    Put("more/B.h", "int b();\n");
    Put("lib/A.cpp", "int a() { return 1; }\n");
    const std::string first = Digest();
    ASSERT_EQ(first.size(), 64u) << first;
    // Unchanged input must give the same digest, or the comparisons that follow would prove
    // nothing.
    EXPECT_EQ(Digest(), first);

    Put("lib/A.cpp", "int a() { return 2; }\n");
    EXPECT_EQ(Digest(), first) << "a source file is not the interface";

    // This header lies in the second folder, so the change is seen only if every folder of the
    // role is read.
    Put("more/B.h", "int b(int);\n");
    const std::string changed = Digest();
    EXPECT_NE(changed, first);

    // The new header is empty and adds no text, so the digest must take in more than the joined
    // contents.
    Put("lib/C.h", "");
    EXPECT_NE(Digest(), changed) << "a new header changes the interface";

    // The same header text under another name is another interface.
    std::filesystem::remove(m_Dir / "lib/C.h");
    // C.h was removed first, so the two states compared differ in nothing but the name of one
    // empty file.
    Put("lib/D.h", "");
    const std::string renamed = Digest();
    std::filesystem::remove(m_Dir / "lib/D.h");
    Put("lib/C.h", "");
    EXPECT_NE(Digest(), renamed);
}

}  // namespace
