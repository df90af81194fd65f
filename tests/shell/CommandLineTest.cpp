// Tests of the command line: every option, joined values, and the reasons for refusing one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/CommandLine.h"

namespace {

// Feeds argument lists to ParseCommandLine the way main would, with a program name in front, and
// checks the fields or the error text that come back. Parse takes its list by value, so it can add
// the name and hand out writable characters. One test covers accepted options, the other a table
// of refusals.
bool Parse(std::vector<std::string> args, CommandLine* out, std::string* error) {
    args.insert(args.begin(), "quellorbit");
    std::vector<char*> argv;
    // Pointers are taken only after the insert above, which may move the strings.
    for (std::string& a : args) argv.push_back(a.data());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, error);
}

TEST(CommandLineTest, ReadsEveryOption) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse({"--headless", "--virtual-clock", "--script", "s.txt", "--scale=3", "--fullscreen",
                       "--registry", "r.db", "--dump-registry", "--sound-log=log.txt", "--server", "h:81"},
                      &line, &error))
        << error;
    EXPECT_TRUE(line.headless && line.virtualClock && line.fullscreen && line.dumpRegistry);
    EXPECT_EQ(line.scriptPath, "s.txt");
    EXPECT_EQ(line.scale, 3);
    EXPECT_EQ(line.registryPath, "r.db");
    EXPECT_EQ(line.soundLogPath, "log.txt");
    EXPECT_EQ(line.server, "h:81");
    // Reuses the filled line on purpose: headless must be false again, so a parse may not keep
    // options from an earlier one.
    ASSERT_TRUE(Parse({"--help", "--version"}, &line, &error));
    EXPECT_TRUE(line.help && line.version && !line.headless);
}

TEST(CommandLineTest, RefusesWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // 0 and 17 lie just outside the range 1 to 16, and "2x" starts with a valid number but has a
    // trailing letter. "--script=" counts as a missing value, not as an empty one.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"game.txt"}, "unknown option 'game.txt'"},
        {{"--script"}, "option '--script' needs a value"},
        {{"--script="}, "option '--script' needs a value"},
        {{"--headless=yes"}, "option '--headless' takes no value"},
        {{"--scale", "0"}, "option '--scale' wants a whole number from 1 to 16, not '0'"},
        {{"--scale", "17"}, "option '--scale' wants a whole number from 1 to 16, not '17'"},
        {{"--scale", "2x"}, "option '--scale' wants a whole number from 1 to 16, not '2x'"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so no message from an earlier case can satisfy the comparison.
        CommandLine line;
        std::string error;
        EXPECT_FALSE(Parse(c.args, &line, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
