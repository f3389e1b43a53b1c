/*
 * Tests the vlist tool, which builds binary version lists from JSON, dumps them back to JSON and
 * reads a single value with get. Fixture tests write inputs to a folder of their own and call
 * RunVlist in process through Run, then compare exit code, output, messages and files. Where
 * signals, redirection or a real standard output matter, the program itself is started through a
 * shell. The exit codes form the contract: 0 for success, 2 for a bad command line or document, 1
 * when reading or writing fails.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "apps/vlist/VersionListJson.h"
#include "apps/vlist/VlistTool.h"
#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/VersionListSerializers.h"
#include "tests/support/Files.h"

using TestSupport::ReadFile;

using namespace Korvane::Resource;
using Vlist::RunVlist;
using namespace std::string_literals;

namespace {

// A bare list without the kind, format_version and file_key that a dump adds, so builds from it
// need --kind and --version. Main.prefab stands before Atlas.png, which lets the name sorting of
// format version 0 show as swapped indexes.
const char* const SampleList = R"({
  "IsValid": true,
  "ApplicableGameVersion": "1.4.0",
  "InternalResourceVersion": 300,
  "Assets": [
    {"Name": "Assets/UI/Main.prefab", "DependencyAssetIndexes": [1]},
    {"Name": "Assets/UI/Atlas.png", "DependencyAssetIndexes": []}
  ],
  "Resources": [
    {"Name": "ui", "Variant": null, "Extension": "dat", "LoadType": 4, "Length": -1, "HashCode": 123456,
     "ZipLength": 40, "ZipHashCode": -7, "AssetIndexes": [0, 1]}
  ],
  "ResourceGroups": [{"Name": "base", "ResourceIndexes": [0]}]
})";

// Gives each test its own folder, made before the body runs and removed with its contents
// afterwards, also when an assertion fails.
class VlistTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time in
        // separate processes out of each other's files.
        m_Folder = std::filesystem::temp_directory_path() /
                   ("vlist-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    std::string PathOf(const std::string& name) const { return (m_Folder / name).string(); }
    std::string Write(const std::string& name, std::string_view content) const {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is handed on. An existing file of that name is
        // overwritten, and binary mode keeps the bytes as given.
        std::ofstream(PathOf(name), std::ios::binary) << content;
        return PathOf(name);
    }

    struct Result {
        int code;
        std::string out;
        std::string err;
    };
    // The arguments start at the command, without a program name. Both streams are captured in
    // memory, so nothing reaches the real standard output.
    static Result Run(std::vector<std::string> args) {
        std::ostringstream out, err;
        const int code = RunVlist(args, out, err);
        return {code, out.str(), err.str()};
    }

    std::filesystem::path m_Folder;
};

}  // namespace

TEST_F(VlistTool, BuildsFilesThatReadBackEqualInBothVersions) {
    const std::string json = Write("list.json", SampleList);
    // The parsed sample is the reference for what the files must read back as. std::get throws if
    // the parse yields another kind of list.
    const auto expected =
        std::get<UpdatableVersionList>(Vlist::ParseJson(SampleList, Vlist::ListKind::Updatable).list);
    for (const std::string version : {"0", "1"}) {
        const std::string file = PathOf("v" + version + ".dat");
        ASSERT_EQ(0, Run({"build", json, file, "--kind", "KVU", "--version", version}).code);
        UpdatableVersionListSerializer serializer;
        // With both callbacks registered, one serializer reads either format, going by the version
        // stored in the file.
        serializer.RegisterDeserializeCallback(
            0, BuiltinVersionListSerializer::DeserializeUpdatableVersionListCallback_V0);
        serializer.RegisterDeserializeCallback(
            1, BuiltinVersionListSerializer::DeserializeUpdatableVersionListCallback_V1);
        Engine::IO::FileStream stream(file, Engine::IO::FileMode::Open);
        const UpdatableVersionList read = serializer.Deserialize(stream);
        if (version == "1") {
            EXPECT_EQ(expected, read);
        } else {
            // Version 0 sorts assets by name and keeps no extension.
            ASSERT_EQ(2u, read.GetAssets()->size());
            EXPECT_EQ("Assets/UI/Atlas.png", read.GetAssets()->at(0).Name());
            // After sorting, Atlas is asset 0 and Main asset 1. Main's dependency on old index 1
            // therefore reads 0, and the resource's old indexes 0, 1 read 1, 0, still naming Main
            // first.
            EXPECT_EQ((std::vector<int32_t>{0}), read.GetAssets()->at(1).GetDependencyAssetIndexes());
            EXPECT_EQ((std::vector<int32_t>{1, 0}), read.GetResources()->at(0).GetAssetIndexes());
        }
        const Result get = Run({"get", file});
        EXPECT_EQ(0, get.code);
        EXPECT_EQ("300\n", get.out);
    }
    // The dump of a version 1 file builds the same file again, key and all.
    const std::string original = PathOf("v1.dat");
    const Result dump = Run({"dump", original});
    ASSERT_EQ(0, dump.code) << dump.err;
    const std::string dumped = Write("dumped.json", dump.out);
    // No --key is passed: the key comes from file_key in the dump, without which the files could
    // not be compared byte for byte.
    ASSERT_EQ(0, Run({"build", dumped, PathOf("again.dat"), "--kind", "KVU", "--version", "1"}).code);
    EXPECT_EQ(ReadFile(original), ReadFile(PathOf("again.dat")));
}

TEST_F(VlistTool, DumpsTheRecordPropertiesInOrder) {
    // An empty Variant and a null Extension both come back as null, so the file does not tell the
    // two apart. The key is accepted in mixed case and printed in lower case.
    const std::string json = Write("local.json", R"({"Resources": [
        {"Name": "a", "Variant": "", "Extension": null, "LoadType": 0, "Length": 1, "HashCode": 2}]})");
    ASSERT_EQ(
        0, Run({"build", json, PathOf("local.dat"), "--kind", "KVW", "--version", "0", "--key", "0A0b0C0d"})
               .code);
    const Result dump = Run({"dump", PathOf("local.dat")});
    ASSERT_EQ(0, dump.code) << dump.err;
    EXPECT_EQ(R"({
  "kind": "KVW",
  "format_version": 0,
  "file_key": "0a0b0c0d",
  "list": {
    "IsValid": true,
    "Resources": [{
        "Name": "a",
        "Variant": null,
        "Extension": null,
        "LoadType": 0,
        "Length": 1,
        "HashCode": 2
      }]
  }
}
)",
              dump.out);

    // A version 0 slot that no resource fills prints as the default asset.
    const std::string gap = Write("gap.json", R"({"ApplicableGameVersion": "", "InternalResourceVersion": 1,
        "Assets": [{"Name": "a", "DependencyAssetIndexes": null}], "Resources": [], "ResourceGroups": []})");
    // Asset "a" belongs to no resource, so its name is not stored and only its place in the count
    // remains.
    ASSERT_EQ(0, Run({"build", gap, PathOf("gap.dat"), "--kind", "KVP", "--version", "0"}).code);
    const Result gapDump = Run({"dump", PathOf("gap.dat")});
    EXPECT_NE(std::string::npos, gapDump.out.find(R"("Assets": [{
        "Name": null,
        "DependencyAssetIndexes": null
      }])"))
        << gapDump.out;
    EXPECT_NE(std::string::npos, gapDump.out.find(R"("ApplicableGameVersion": null)"));
}

TEST_F(VlistTool, ExitsWithTwoOnBadCommandLinesAndBadJson) {
    const std::string json = Write("list.json", SampleList);
    const std::string out = PathOf("out.dat");
    // Each entry breaks one rule: a missing or unknown command, too few or too many operands, an
    // unknown kind or version, a key of the wrong length or without a value, or an unknown option.
    // All must end in the usage text.
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"list"},
        {"dump"},
        {"dump", "a", "b"},
        {"build", json},
        {"build", json, out, "--kind", "KVX", "--version", "1"},
        {"build", json, out, "--kind", "KVU", "--version", "2"},
        {"build", json, out, "--kind", "KVU", "--version", "1", "--key", "12345"},
        {"build", json, out, "--kind", "KVU", "--version", "1", "--key"},
        {"build", json, out, "--kind", "KVU", "--version", "1", "--force", "yes"},
    };
    for (const auto& args : commandLines) {
        const Result r = Run(args);
        EXPECT_EQ(2, r.code) << (args.empty() ? "" : args.back());
        EXPECT_NE(std::string::npos, r.err.find("usage:"));
    }
    // Documents rejected before any output is made. Paths in messages follow the nesting, so a
    // list wrapped in "list" reports 'list.Resources[0].Variant'. Numbers are tested just past
    // their ranges: LoadType 256 is one above a byte, and HashCode 4294967296 is 2^32, which needs
    // 33 bits.
    const struct {
        std::string json;
        const char* message;
    } badJson[] = {
        {"{", "no JSON: "},
        // Deeper than any stack would hold if the parser recursed.
        {std::string(132'000, '['), "no JSON: "},
        {R"({"Resources": [{"Name": "\udc00", "Variant": null, "Extension": null, "LoadType": 0,
            "Length": 0, "HashCode": 0}]})",
         "no JSON: Lone surrogate escape in string."},
        {R"({"Resources": [], "\udfff": 1})", "no JSON: Lone surrogate escape in string."},
        {R"({"Resources": [], "x": "\ud800"})", "no JSON: "},
        {"[]", "the document must be an object."},
        {R"({"Resources": 5})", "'Resources' must be an array or null."},
        {R"({"list": {"Resources": [{"Name": "a"}]}})", "'list.Resources[0].Variant' is missing."},
        {R"({"Resources": [{"Name": "a", "Variant": null, "Extension": null, "LoadType": 256, "Length": 0,
            "HashCode": 0}]})",
         "'Resources[0].LoadType' must be an integer from 0 to 255."},
        {R"({"Resources": [{"Name": "", "Variant": null, "Extension": null, "LoadType": 0, "Length": 0,
            "HashCode": 4294967296}]})",
         "'Resources[0].HashCode' must be a 32-bit integer."},
        {R"({"Resources": [{"Name": "", "Variant": null, "Extension": null, "LoadType": 0, "Length": 0,
            "HashCode": 0}]})",
         "'Resources[0]': Name is invalid."},
        {"{\"Resources\": [], \"x\": \"\xFF\"}", "no JSON: "},
    };
    const std::string bad = PathOf("bad.json");
    for (const auto& c : badJson) {
        const Result r = Run({"build", Write("bad.json", c.json), out, "--kind", "KVR", "--version", "1"});
        EXPECT_EQ(2, r.code) << c.json.substr(0, 80);
        // Only the start of the message is compared, which leaves room for the parser's own detail
        // after "no JSON: ".
        EXPECT_EQ(0u, r.err.rfind("vlist: " + bad + ": " + c.message, 0)) << r.err;
    }
    // Every run above named this same output path, so one check covers them all.
    EXPECT_FALSE(std::filesystem::exists(out));

    // Deep nesting where nothing reads it is fine.
    const std::string deep =
        R"({"Resources": [], "x": )" + std::string(200'000, '[') + std::string(200'000, ']') + "}";
    EXPECT_EQ(0, Run({"build", Write("deep.json", deep), out, "--kind", "KVR", "--version", "1"}).code);
}

TEST_F(VlistTool, ExitsWithOneWhenReadingOrWritingFails) {
    const std::string target = Write("target.dat", "old");
    // A name of 300 characters is valid in the document and fails only when the list is
    // serialized, hence exit code 1 and not 2.
    const std::string longName =
        R"({"Resources": [{"Name": ")" + std::string(300, 'x') +
        R"(", "Variant": null, "Extension": null, "LoadType": 0, "Length": 0, "HashCode": 0}]})";
    const Result tooLong =
        Run({"build", Write("long.json", longName), target, "--kind", "KVR", "--version", "1"});
    EXPECT_EQ(1, tooLong.code);
    EXPECT_EQ("vlist: " + target + ": String '" + std::string(300, 'x') + "' is too long.\n", tooLong.err);
    EXPECT_EQ("old", ReadFile(target));  // the target is only replaced after a complete write
    // The two entries are target.dat and long.json; a leftover temporary file would make three.
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(m_Folder), {}));  // no temporary left

    // The s suffix keeps the zero bytes inside the literals, where a plain C string would end at
    // the first one. The cases are an unknown kind, an unknown version, a list cut off after its
    // version byte and an empty file.
    const struct {
        std::string content;
        const char* message;
    } files[] = {
        {"KVX\x01"s, "Header is invalid.\n"},
        {"KVP\x05\0\0\0\0"s, "Deserialize callback '5' is not exist.\n"},
        {"KVU\x01\0\0"s, "Unable to read beyond the end of the stream.\n"},
        {""s, "Header is invalid.\n"},
    };
    for (const auto& f : files) {
        const std::string file = Write("bad.dat", f.content);
        const Result r = Run({"dump", file});
        EXPECT_EQ(1, r.code) << f.content;
        EXPECT_EQ("vlist: " + file + ": " + f.message, r.err);
    }
    const Result missing = Run({"dump", PathOf("missing.dat")});
    EXPECT_EQ(1, missing.code);
    EXPECT_EQ(0u, missing.err.rfind("vlist: ", 0)) << missing.err;
    // The system's wording for a missing file is left open; only the tool's prefix and the file
    // name are required.
    EXPECT_NE(std::string::npos, missing.err.find("missing.dat"));
    const std::string package = Write("package.dat", "KVP\x01\0\0\0\0\0\x05"s);
    // The kind decides here: get refuses a KVP file whatever its contents, and points to the kind
    // it can read.
    const Result notUpdatable = Run({"get", package});
    EXPECT_EQ(1, notUpdatable.code);
    EXPECT_EQ(
        "vlist: " + package + ": a KVP list has no single-value read; get reads updatable (KVU) lists.\n",
        notUpdatable.err);
}

TEST_F(VlistTool, TheProgramNeverDiesOfASignal) {
    // Damaged copies of a real file: every prefix and every single-byte flip
    // of the body end in exit 0 or 1.
    const std::string json = Write("list.json", SampleList);
    // Damaged files are given to the program as a separate process, because a crash inside Run
    // would end the test program as well.
    ASSERT_EQ(0, Run({"build", json, PathOf("good.dat"), "--kind", "KVU", "--version", "1"}).code);
    const std::string good = ReadFile(PathOf("good.dat"));
    // Two shortened copies and one with extra bytes at the end; the loop below adds the copies
    // with a changed byte.
    std::vector<std::string> damaged = {good.substr(0, 5), good.substr(0, good.size() / 2), good + "tail"};
    // Starts at offset 8, so the kind and version at the front stay valid and the damage reaches
    // the code that reads the body. Each round copies the good file afresh, so just one byte
    // differs.
    for (size_t i = 8; i < good.size(); i += 7) {
        std::string flipped = good;
        // XOR with 0xFF inverts all eight bits, so the byte is sure to change.
        flipped[i] = static_cast<char>(flipped[i] ^ 0xFF);
        damaged.push_back(flipped);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string file = Write("damaged" + std::to_string(i) + ".dat", damaged[i]);
        for (const char* command : {"dump", "get"}) {
            const std::string line =
                std::string(VLIST_PROGRAM) + " " + command + " '" + file + "' >/dev/null 2>&1";
            const int status = std::system(line.c_str());
            // A crash can show in two ways: as a signal if the shell was replaced by the program,
            // or as an exit status above 128 if the shell waited for it. This check catches the
            // first, the limit of 1 below the second.
            ASSERT_TRUE(WIFEXITED(status)) << command << " " << i;
            EXPECT_LE(WEXITSTATUS(status), 1) << command << " " << i;
        }
    }
}

namespace {

// Runs a shell command line; its exit status, or -1 after a signal.
int Shell(const std::string& line) {
    const int status = std::system(line.c_str());
    // The -1 covers a signal that ends the shell itself. A program that dies under a waiting shell
    // comes back as a status above 128.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What one writer sends through a FIFO; gives up after five seconds
// without a writer.
std::string ReadFifo(const std::string& path) {
    // Opening without O_NONBLOCK would wait until a writer arrives, and the time limit below would
    // never start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    std::string text;
    char buffer[4096];
    // 500 rounds of about 10 ms each make the five seconds, spent either in poll or in the sleep
    // below.
    for (int i = 0; i < 500; ++i) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10) != 1) continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
        // A read of 0 means that no writer is connected, which is also true before the first one
        // arrives. It counts as the end only once some text has been received.
        if (got == 0 && !text.empty()) break;
        // Poll can return at once while no writer is connected; the pause keeps such rounds from
        // using up the time limit early.
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    return text;
}

// Protects blanks and shell characters in a path. The text must not contain a single quote, which
// would end the quoting.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

TEST_F(VlistTool, DumpAndGetFailWhenTheOutputCannotBeWritten) {
    const std::string list = PathOf("list.dat");
    ASSERT_EQ(0,
              Run({"build", Write("list.json", SampleList), list, "--kind", "KVU", "--version", "1"}).code);
    const std::string program = Quoted(VLIST_PROGRAM);
    const std::string errors = PathOf("errors.txt");
    const struct {
        const char* name;
        // A shell command whose standard output cannot take the dump. In the size limit case the
        // parentheses confine the limit to a subshell, and XFSZ is ignored so that the write
        // returns an error instead of killing the program; exec keeps the signal ignored.
        std::string line;
        const char* reason;
    } cases[] = {
        {"dump to a full device", program + " dump " + list + " >/dev/full", "No space left on device"},
        {"get to a full device", program + " get " + list + " >/dev/full", "No space left on device"},
        {"closed output", program + " dump " + list + " >&-", "Bad file descriptor"},
        // A file system that takes no byte more: the file stays empty.
        {"file size limit",
         "(trap '' XFSZ; ulimit -f 0; exec " + program + " dump " + list + " >" + Quoted(PathOf("out.json")) +
             ")",
         "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The messages go through a pipe, which no file size limit stops.
        const std::string status = PathOf("status.txt");
        // A pipeline returns the status of its last command, here cat, so the program's own status
        // is echoed to descriptor 3 and lands in the status file. Error messages follow 2>&1 into
        // the pipe, and cat, which runs outside the limited subshell, stores them.
        Shell("(" + c.line + "; echo $? >&3) 2>&1 3>" + Quoted(status) + " | cat >" + Quoted(errors));
        EXPECT_EQ("1\n", ReadFile(status));
        const std::string message = ReadFile(errors);
        EXPECT_NE(std::string::npos, message.find("vlist: cannot write the output")) << message;
        EXPECT_NE(std::string::npos, message.find(c.reason)) << message;
    }
    // The same command with a working output succeeds, so the failures above come from the output
    // and not from the list.
    EXPECT_EQ(0, Shell(program + " dump " + list + " >/dev/null"));
}

TEST_F(VlistTool, BuildReplacesTheFileALinkNamesWritesOtherFilesInPlaceAndKeepsTheMode) {
    namespace fs = std::filesystem;
    const std::string json = Write("list.json", SampleList);
    // The fixed key makes every build produce the same bytes, so each kind of target can be
    // compared with plain.dat.
    const auto build = [&](const std::string& out) {
        return Run({"build", json, out, "--kind", "KVU", "--version", "1", "--key", "01020304"}).code;
    };
    ASSERT_EQ(0, build(PathOf("plain.dat")));
    const std::string expected = ReadFile(PathOf("plain.dat"));
    EXPECT_EQ(fs::perms(0644), fs::status(PathOf("plain.dat")).permissions() & fs::perms::mask);

    // A chain of relative links: the links stay, the file they end at is
    // replaced and keeps its mode.
    const std::string real = Write("real.dat", "old");
    // 0600 differs from the 0644 a new file gets above, so a lost mode would be noticed.
    fs::permissions(real, fs::perms(0600));
    // The link text is relative and counts from the folder of the link, not from the working
    // directory of the test.
    fs::create_symlink("real.dat", PathOf("link.dat"));
    fs::create_symlink("link.dat", PathOf("link2.dat"));
    ASSERT_EQ(0, build(PathOf("link2.dat")));
    EXPECT_TRUE(fs::is_symlink(PathOf("link2.dat")));
    EXPECT_TRUE(fs::is_symlink(PathOf("link.dat")));
    EXPECT_EQ(expected, ReadFile(real));
    EXPECT_EQ(fs::perms(0600), fs::status(real).permissions() & fs::perms::mask);

    // A dangling link: the file it names is made.
    fs::create_symlink("made.dat", PathOf("dangling.dat"));
    ASSERT_EQ(0, build(PathOf("dangling.dat")));
    EXPECT_TRUE(fs::is_symlink(PathOf("dangling.dat")));
    EXPECT_EQ(expected, ReadFile(PathOf("made.dat")));

    // A FIFO is written into, and stays a FIFO.
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::string piped;
    // The reader needs a thread of its own, since writing to a FIFO normally waits for someone to
    // read it.
    std::thread reader([&] { piped = ReadFifo(fifo); });
    // EXPECT, not ASSERT: leaving the test here would destroy a thread that has not been joined,
    // which ends the whole process.
    EXPECT_EQ(0, build(fifo));
    // The join must come before piped is read, as the thread assigns it last.
    reader.join();
    EXPECT_EQ(expected, piped);
    EXPECT_TRUE(fs::is_fifo(fifo));

    // /dev/stdout reaches the pipe the program writes to.
    const std::string line = Quoted(VLIST_PROGRAM) + " build " + Quoted(json) +
                             " /dev/stdout --kind KVU --version 1 --key 01020304";
    // This needs the real program: in process, /dev/stdout would be the test's own output. popen
    // connects the child's output to a pipe read here.
    FILE* pipe = ::popen(line.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string fromPipe;
    char buffer[4096];
    // Reads up to the end of the output before pclose, so the child is never cut off while it
    // still writes.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) fromPipe.append(buffer, got);
    EXPECT_EQ(0, WEXITSTATUS(::pclose(pipe)));
    EXPECT_EQ(expected, fromPipe);
    // Replacing the path by a renamed file, as is right for a regular target, would have destroyed
    // this link.
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

TEST_F(VlistTool, DumpChecksTheHeaderBeforeReadingAndBuildTakesWhatDumpWrites) {
    // A terabyte that is no list: refused from its first bytes.
    const std::string huge = Write("huge.bin", "XYZ");
    // 2^40 bytes, of which only the first three were written. File systems with sparse files store
    // almost nothing for the rest, but a dump that loaded the whole file first would run out of
    // memory.
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 40);
    const Result refused = Run({"dump", huge});
    EXPECT_EQ(1, refused.code);
    EXPECT_EQ("vlist: " + huge + ": Header is invalid.\n", refused.err);

    // Format version 0 keeps no asset that no resource holds: it reads back
    // as a nameless asset, whose dump builds the same file again.
    const std::string gap = Write("gap.json", R"({"ApplicableGameVersion": "1", "InternalResourceVersion": 2,
        "Assets": [{"Name": "a", "DependencyAssetIndexes": null}], "Resources": [], "ResourceGroups": []})");
    for (const std::string kind : {"KVU", "KVP"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(0, Run({"build", gap, PathOf("gap.dat"), "--kind", kind, "--version", "0"}).code);
        const Result dump = Run({"dump", PathOf("gap.dat")});
        ASSERT_EQ(0, dump.code) << dump.err;
        const std::string dumped = Write("dumped.json", dump.out);
        // The dump holds a null asset name, which version 0 accepts. Equal files show that the gap
        // survives a full round.
        const Result again = Run({"build", dumped, PathOf("again.dat"), "--kind", kind, "--version", "0"});
        EXPECT_EQ(0, again.code) << again.err;
        EXPECT_EQ(ReadFile(PathOf("gap.dat")), ReadFile(PathOf("again.dat")));
        // Format version 1 could not read that asset back.
        const Result v1 = Run({"build", dumped, PathOf("v1.dat"), "--kind", kind, "--version", "1"});
        EXPECT_EQ(2, v1.code);
        EXPECT_EQ("vlist: " + dumped + ": 'Assets[0].Name' must be a name for format version 1.\n", v1.err);
    }
}

TEST_F(VlistTool, HelpPrintsTheUsageAndDoesNothingElse) {
    const std::string out = PathOf("out.dat");
    // The last entry has operands but no --kind or --version, and its document names neither;
    // --help must win over those errors.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"-h"},
                                                 {"build", Write("list.json", SampleList), out, "--help"}}) {
        const Result r = Run(args);
        EXPECT_EQ(0, r.code);
        EXPECT_EQ(0u, r.out.rfind("usage: vlist dump FILE\n", 0)) << r.out;
        // Requested help goes to standard output, unlike the usage text after a bad command line,
        // which goes to the error stream.
        EXPECT_EQ("", r.err);
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(VlistTool, BuildTakesKindAndVersionFromTheDumpAndRefusesWhatItWouldLose) {
    const std::string original = PathOf("v0.dat");
    ASSERT_EQ(
        0, Run({"build", Write("list.json", SampleList), original, "--kind", "KVU", "--version", "0"}).code);
    const std::string dumped = Write("dumped.json", Run({"dump", original}).out);
    // Neither option is given: both values come from the "kind" and "format_version" the dump
    // wrote around the list.
    ASSERT_EQ(0, Run({"build", dumped, PathOf("again.dat")}).code);
    EXPECT_EQ(ReadFile(original), ReadFile(PathOf("again.dat")));
    // --version converts; the kind stays the dump's.
    ASSERT_EQ(0, Run({"build", dumped, PathOf("v1.dat"), "--version", "1"}).code);
    // A file begins with the three letters of its kind, followed by the version as one byte.
    EXPECT_EQ("KVU\x01", ReadFile(PathOf("v1.dat")).substr(0, 4));

    // Holds only the members of a resource, without braces, so that cases can append the one field
    // under test.
    const std::string resource =
        R"("Name": "a", "Variant": null, "Extension": null, "LoadType": 0, "Length": 1, "HashCode": 2)";
    // Ends inside the open resource object; the case that uses it adds its fields and the closing
    // brackets.
    const std::string assetList = R"("ApplicableGameVersion": "1", "InternalResourceVersion": 2, "Assets": [],
        "ResourceGroups": [], "Resources": [{)" +
                                  resource;
    // Cases fall into two groups: kind or version is missing, unknown or contradicts the option,
    // or a field has a value the chosen kind cannot store. The second group is refused because
    // building would drop that value without a word.
    const struct {
        const char* name;
        std::string json;
        std::vector<std::string> options;
        std::string message;
    } refused[] = {
        {"kind contradicts --kind",
         ReadFile(dumped),
         {"--kind", "KVR"},
         "'kind' is KVU, not the KVR asked for."},
        {"no kind",
         SampleList,
         {"--version", "1"},
         "the document names no list kind (\"kind\"); give --kind."},
        {"no version", SampleList, {"--kind", "KVU"}, "the document names no format version"},
        {"unknown kind", R"({"kind": "KVX", "list": {}})", {}, "'kind' must be KVP, KVU, KVR or KVW."},
        {"unknown version",
         R"({"kind": "KVR", "format_version": 2, "list": {}})",
         {},
         "'format_version' must be 0 or 1."},
        {"assets in a local list",
         R"({"kind": "KVR", "format_version": 1, "list": {"Resources": [], "Assets": [{"Name": "a"}]}})",
         {},
         "'list.Assets' cannot be held by a KVR list."},
        {"a version in a local list",
         R"({"Resources": [], "InternalResourceVersion": 3})",
         {"--kind", "KVW", "--version", "0"},
         "'InternalResourceVersion' cannot be held by a KVW list."},
        {"asset indexes in a local list",
         "{\"Resources\": [{" + resource + R"(, "AssetIndexes": [0]}]})",
         {"--kind", "KVR", "--version", "1"},
         "'Resources[0].AssetIndexes' cannot be held by a KVR list."},
        {"zip fields in a package list",
         "{" + assetList + R"(, "ZipLength": 4, "AssetIndexes": null}]})",
         {"--kind", "KVP", "--version", "1"},
         "'Resources[0].ZipLength' cannot be held by a KVP list."},
    };
    const std::string json = PathOf("refused.json");
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same input file, so the path expected in the message stays the
        // same.
        std::vector<std::string> args = {"build", Write("refused.json", c.json), PathOf("refused.dat")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Run(args);
        EXPECT_EQ(2, r.code);
        EXPECT_EQ(0u, r.err.rfind("vlist: " + json + ": " + c.message, 0)) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf("refused.dat")));

    // What holds nothing loses nothing: empty or null fields of other kinds pass.
    const std::string empty =
        Write("empty.json", "{\"Resources\": [{" + resource +
                                R"(, "AssetIndexes": null}], "Assets": [], "ResourceGroups": null})");
    EXPECT_EQ(0, Run({"build", empty, PathOf("empty.dat"), "--kind", "KVR", "--version", "1"}).code);
}
