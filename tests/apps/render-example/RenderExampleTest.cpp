/*
 * Tests the render-example program from outside, as a child process, by its exit status, its two
 * output streams and the files it leaves. Each test gets a new, empty working folder from the
 * fixture, and RenderExample starts the program there and waits for it. The captured streams go
 * beside that folder and not into it, so a test can require that the program wrote no file at all.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/Files.h"

using TestSupport::ReadFile;

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    // Stays -1 when the program could not be started or did not exit by itself, for example after
    // a signal, so it matches none of the expected statuses.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in `folder` (its working folder) with `arguments`.
Outcome RenderExample(const fs::path& folder, std::vector<std::string> arguments) {
    // The program's path goes in first, as argv[0]. It must precede the loop below, because `argv`
    // points into these strings and a later insertion could move them.
    arguments.insert(arguments.begin(), RENDER_EXAMPLE_PROGRAM);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const fs::path out = folder.parent_path() / "stdout", err = folder.parent_path() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Changes the folder of the child only; the test process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome run;
    int status = 0;
    // The spawn result is tested first: with `pid` still 0, waitpid would wait for any child of
    // the process group.
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    // Read only after the wait, when the program has finished writing.
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

class RenderExampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; the removal clears
        // what an earlier process with the same id may have left.
        m_Root = fs::temp_directory_path() / ("render-example-" + std::to_string(::getpid()));
        fs::remove_all(m_Root);
        fs::create_directories(m_Folder = m_Root / "work");
    }
    void TearDown() override { fs::remove_all(m_Root); }
    bool FolderEmpty() const { return fs::is_empty(m_Folder); }

    fs::path m_Root;
    fs::path m_Folder;
};

TEST_F(RenderExampleTest, WritesThePictureWhereAskedAndPrintsItsName) {
    const Outcome named = RenderExample(m_Folder, {"frame.png"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "frame.png\n");
    // The eight bytes every PNG file begins with.
    EXPECT_EQ(ReadFile(m_Folder / "frame.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    const Outcome unnamed = RenderExample(m_Folder, {});
    EXPECT_EQ(unnamed.status, 0) << unnamed.err;
    EXPECT_TRUE(fs::exists(m_Folder / "ui-camera.png"));

    // The folder "missing" does not exist, and the program is expected to report that with status
    // 1, whereas a bad command line gives 2.
    const Outcome unwritable = RenderExample(m_Folder, {"missing/frame.png"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("render-example: cannot write missing/frame.png"), std::string::npos)
        << unwritable.err;
}

TEST_F(RenderExampleTest, HelpAndBadCommandLinesWriteNothing) {
    const Outcome help = RenderExample(m_Folder, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(help.out.rfind("usage: render-example [OUT.png]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(FolderEmpty());

    // The last case passes one empty argument, which is an error, unlike passing none, which
    // selects the default name. In the first case the option is reported, not the extra "10".
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } bad[] = {
        {{"a.png", "--size", "10"}, "render-example: unknown option --size\n"},
        {{"a.png", "b.png"}, "render-example: one output file at most\n"},
        {{"--out=a.png"}, "render-example: unknown option --out=a.png\n"},
        {{""}, "render-example: the output file name is empty\n"},
    };
    for (const auto& c : bad) {
        const Outcome run = RenderExample(m_Folder, c.arguments);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
    // Some of the cases name a.png before or beside the mistake, so this also shows that the
    // command line is checked before anything is written.
    EXPECT_TRUE(FolderEmpty());
}

}  // namespace
