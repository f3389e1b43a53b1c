#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/engine/EngineLog.h"

namespace {

TEST(EngineLogTest, FileSinkAppendsOneLinePerEntryUntilRemoved) {
    const auto path =
        std::filesystem::temp_directory_path() / ("engine-log-" + std::to_string(getpid()) + ".txt");
    std::filesystem::remove(path);
    const int id = Engine::AddFileLogSink(path.string());
    ASSERT_GT(id, 0);
    Engine::Debug::Log("LoadDllPkg StartLoad");
    Engine::Debug::LogWarning("careful");
    Engine::Debug::LogError("网络异常");
    Engine::RemoveLogSink(id);
    Engine::Debug::Log("not written");

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "I LoadDllPkg StartLoad\nW careful\nE 网络异常\n");
    std::filesystem::remove(path);

    EXPECT_EQ(Engine::AddFileLogSink("/nonexistent-folder/x/log.txt"), -1);
}

}  // namespace
