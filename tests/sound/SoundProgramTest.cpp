// End to end: the program with a scene that loops the music and clicks on every stylus-down, run
// headless on the virtual clock with a script; its sound log shows every play on its channel, the
// same in every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "shell/ChildProcess.h"

namespace {

using childprocess::MakeTempDir;
using childprocess::ReadFile;
using childprocess::RunToEnd;
using childprocess::WriteFile;

std::vector<std::string> Operations(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
}

std::string RunScripted(const std::string& dir) {
    // The click (302) lasts 55 ms: the second tap finds channel 1 free again, the third, 10 ms
    // later, does not.
    WriteFile(dir + "/script.txt", "200 tap 120 160\n300 tap 120 160\n310 tap 120 160\n500 close\n");
    const childprocess::Result result = RunToEnd(
        {QUELLORBIT_SOUND_E2E_BINARY, "--headless", "--virtual-clock", "--script", dir + "/script.txt",
         "--sound-log", dir + "/sound.log", "--registry", dir + "/registry.sqlite3"},
        {"XDG_DATA_HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "-QUELLORBIT_TIME"}, dir);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string log = ReadFile(dir + "/sound.log");
    std::filesystem::remove_all(dir);
    return log;
}

TEST(SoundProgramTest, ScriptedHeadlessRunLogsEveryPlayOnItsChannelTheSameEveryRun) {
    const std::string first = RunScripted(MakeTempDir());
    const std::vector<std::string> expected = {"open 11025 8 2 1 8 ok",
                                               "play 285 loop=1 channel=0",
                                               "play 302 loop=0 channel=1",
                                               "play 302 loop=0 channel=1",
                                               "play 302 loop=0 channel=2",
                                               "volume effects 255",
                                               "volume music 255",
                                               "close",
                                               "stopall",  // the two cached sounds stop all as they are freed
                                               "stopall"};
    EXPECT_EQ(Operations(first), expected) << first;
    EXPECT_EQ(RunScripted(MakeTempDir()), first) << "ticks and channels differ between runs";
}

}  // namespace
