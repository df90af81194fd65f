// Tests of the log sink: the line's form by level, captures (nested, and from two threads), and
// the quoting of outside text in messages.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/Log.h"

namespace {

TEST(LogTest, EachMessageIsOneLineWithThePrefixAndTheWarningWord) {
    // The capture takes the lines for as long as it lives, so each test declares one before it
    // logs and reads the text back from it.
    LogCapture log;
    LogMessage(LogLevel::kError, "script.txt:%d: cannot read '%s'", 3, "tapp");
    LogMessage(LogLevel::kWarning, "no audio (%s); playing nothing", "none");
    LogMessage(LogLevel::kNote, "already running");
    // Only the warning carries a level word; an error and a note have the same form, so the counts
    // below are what tells those two apart.
    EXPECT_EQ(log.Text(),
              "quellorbit: script.txt:3: cannot read 'tapp'\n"
              "quellorbit: warning: no audio (none); playing nothing\n"
              "quellorbit: already running\n");
    EXPECT_EQ(log.Count(LogLevel::kError), 1);
    EXPECT_EQ(log.Count(LogLevel::kWarning), 1);
    EXPECT_EQ(log.Count(LogLevel::kNote), 1);
    // A text longer than a line is cut, not spilled.
    LogMessage(LogLevel::kError, "%s", std::string(10 * kLogMaxLine, 'x').c_str());
    // The last line's length is measured from the start of its prefix to the end of the text, so
    // the prefix and the line end count towards kLogMaxLine too.
    const std::string text = log.Text();
    EXPECT_LE(text.size() - text.rfind("quellorbit: x"), static_cast<size_t>(kLogMaxLine));
}

TEST(LogTest, TheNewestCaptureTakesTheLinesAndTheOlderOneGetsThemBackWhenItEnds) {
    LogCapture outer;
    {
        LogCapture inner;
        // The outer capture must not see this line: its text is later compared whole, and a copy
        // passed on to it would fail there.
        LogMessage(LogLevel::kNote, "inner");
        EXPECT_EQ(inner.Text(), "quellorbit: inner\n");
    }
    LogMessage(LogLevel::kNote, "outer");
    EXPECT_EQ(outer.Text(), "quellorbit: outer\n");
}

TEST(LogTest, LinesFromTwoThreadsNeverInterleave) {
    LogCapture log;
    auto write = [](char c) {
        // A line of one repeated letter shows tearing at once, since a mixed line would hold both
        // letters or have the wrong length.
        for (int i = 0; i < 200; ++i) LogMessage(LogLevel::kNote, "%s", std::string(100, c).c_str());
    };
    std::thread a(write, 'a'), b(write, 'b');
    a.join();
    b.join();
    const std::string text = log.Text();
    size_t lines = 0;
    for (size_t start = 0; start < text.size(); ++lines) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(line == "quellorbit: " + std::string(100, 'a') ||
                    line == "quellorbit: " + std::string(100, 'b'));
        start = end + 1;
    }
    EXPECT_EQ(lines, 400u);
}

TEST(LogTest, OutsideTextIsEscapedAndCutBeforeItReachesAMessage) {
    struct Case {
        // A std::string rather than a C string, so that the case with a NUL in the middle keeps
        // all three bytes.
        std::string text;
        std::string quoted;
    };
    // Control bytes and DEL become \x and two upper-case hex digits, while UTF-8 bytes pass
    // unchanged. The limit counts bytes of text before the dots: exactly kLogMaxQuoted is left
    // whole. In the last case one byte of room is left and the next character needs two, so it is
    // dropped whole.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"\x1b[2J\r\n\t", "\\x1B[2J\\x0D\\x0A\\x09"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f", "\\x7F"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {std::string(kLogMaxQuoted, 'h'), std::string(kLogMaxQuoted, 'h')},
        {std::string(100000, 'h'), std::string(kLogMaxQuoted, 'h') + "..."},
        // The cut falls before a character, never inside one.
        {std::string(kLogMaxQuoted - 1, 'h') + "\xc3\xa9" + "x", std::string(kLogMaxQuoted - 1, 'h') + "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(QuoteForLog(c.text), c.quoted) << c.quoted;
}

}  // namespace
