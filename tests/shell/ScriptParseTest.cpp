// Tests of script parsing: every command, the expansion of taps and keys, ordering, and the
// messages for lines and files that cannot be read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/ScriptPlayer.h"

namespace {

using Kind = ScriptEvent::Kind;

// Gives an event as its tick, its kind and only the fields that kind uses, such as "100 down
// 10,20" or "120 keydown 13", so a test can compare whole events as text and a failure prints
// readably.
std::string Describe(const ScriptEvent& e) {
    // Indexed by the numeric value of the kind, so the names must stay in the order of the
    // enumerators in ScriptEvent::Kind, with one for each.
    static const char* const kNames[] = {"down", "up", "move", "keydown", "keyup", "char", "shot", "close"};
    std::string text = std::to_string(e.tick) + " " + kNames[static_cast<int>(e.kind)];
    if (e.kind == Kind::kDown || e.kind == Kind::kUp || e.kind == Kind::kMove)
        text += " " + std::to_string(e.x) + "," + std::to_string(e.y);
    if (e.kind == Kind::kKeyDown || e.kind == Kind::kKeyUp || e.kind == Kind::kChar)
        text += " " + std::to_string(e.value);
    // The brackets show where the path begins and ends, so a stray space or carriage return at
    // either end would fail the comparison.
    if (e.kind == Kind::kShot) text += " [" + e.path + "]";
    return text;
}

// The script mixes in what the parser has to tolerate: comments, an empty line, a CRLF ending,
// indentation, spaces in a file name and a line whose tick is lower than the one before.
TEST(ScriptParseTest, ReadsEveryCommandInTickOrder) {
    const std::string text =
        "# a comment\n"
        "\n"
        "100 tap 10 20\r\n"
        "  120 key 13\n"
        "130 char 233\n"
        "90 move 239 319\n"
        "150 shot out dir/first shot.png\n"
        "150 down 0 0\n"
        "   # indented comment\n"
        "400 close\n";
    ScriptPlayer player;
    std::string error;
    ASSERT_TRUE(player.Parse(text, "s.txt", &error)) << error;
    std::vector<std::string> events;
    for (const ScriptEvent& e : player.Events()) events.push_back(Describe(e));
    // A tap becomes a down and an up 50 ms later, so the tap at 100 ends at 150. There its up
    // precedes the shot and the down, which come from later lines: equal ticks keep script order.
    // A key's down and up share one tick.
    EXPECT_EQ(events,
              (std::vector<std::string>{"90 move 239,319", "100 down 10,20", "120 keydown 13", "120 keyup 13",
                                        "130 char 233", "150 up 10,20", "150 shot [out dir/first shot.png]",
                                        "150 down 0,0", "400 close"}));
}

TEST(ScriptParseTest, LinesThatCannotBeReadNameTheFileTheLineAndWhatWasExpected) {
    // After a good tick the message quotes the command; otherwise the whole line.
    const std::string kPosition = "X from 0 to 239 and Y from 0 to 319";
    const std::string kAnyCommand =
        "TICK COMMAND, TICK the milliseconds since the start and COMMAND one of down, up, move, tap, key, "
        "press, release, char, shot, close";
    // The quoted text is kept apart from the line because the message drops a good tick, escapes
    // control bytes and shortens long text.
    struct Case {
        std::string line;
        std::string quoted;
        std::string expected;
    };
    // Numbers sit just outside their ranges: 240 and 320 for a position, 0 and 256 for a key;
    // 55296 is 0xD800, the first surrogate and so not a character. The explicit length 15 keeps
    // the NUL and what follows it in the string. The huge line is cut to 80 characters, "tapp "
    // and 75 x, before the dots.
    const Case cases[] = {
        {"10 tapp 10 20", "tapp 10 20", kAnyCommand},
        {"10 tap 240 5", "tap 240 5", "TICK tap X Y, " + kPosition},
        {"10 tap 5 320", "tap 5 320", "TICK tap X Y, " + kPosition},
        {"10 tap 5", "tap 5", "TICK tap X Y, " + kPosition},
        {"10 move 1 2 3", "move 1 2 3", "TICK move X Y, " + kPosition},
        {"10 key 0", "key 0", "TICK key VK, VK a key code from 1 to 255"},
        {"10 key 256", "key 256", "TICK key VK, VK a key code from 1 to 255"},
        {"10 key 0x0d", "key 0x0d", "TICK key VK, VK a key code from 1 to 255"},
        {"10 char 55296", "char 55296", "TICK char CODE, CODE a character's decimal Unicode code"},
        {"10 char 0", "char 0", "TICK char CODE, CODE a character's decimal Unicode code"},
        {"10 shot", "shot", "TICK shot FILE.png, a file name without NUL"},
        {std::string("10 shot a\0b.png", 15), "shot a\\x00b.png",
         "TICK shot FILE.png, a file name without NUL"},
        {"10 close now", "close now", "TICK close"},
        {"10", "10", kAnyCommand},
        {"x tap 1 1", "x tap 1 1", kAnyCommand},
        {"-5 tap 1 1", "-5 tap 1 1", kAnyCommand},
        {"99999999999 close", "99999999999 close", kAnyCommand},
        // What is echoed is cut and has its control bytes escaped.
        {"10 tapp \x1b[2J", "tapp \\x1B[2J", kAnyCommand},
        {"10 tapp " + std::string(10 * 1024 * 1024, 'x'), "tapp " + std::string(75, 'x') + "...",
         kAnyCommand},
    };
    for (const Case& c : cases) {
        ScriptPlayer player;
        std::string error;
        EXPECT_FALSE(player.Parse("0 tap 1 1\n" + c.line + "\n", "script.txt", &error)) << c.quoted;
        EXPECT_EQ(error, "script.txt:2: cannot read '" + c.quoted + "'; expected: " + c.expected);
        EXPECT_TRUE(player.Events().empty());
    }
}

TEST(ScriptParseTest, AByteOrderMarkAtTheStartIsNotPartOfTheFirstLine) {
    ScriptPlayer player;
    std::string error;
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows: joined, \xBF would swallow the 100.
    ASSERT_TRUE(
        player.Parse("\xEF\xBB\xBF"
                     "100 close\n",
                     "s.txt", &error))
        << error;
    ASSERT_EQ(player.Events().size(), 1u);
    EXPECT_EQ(Describe(player.Events()[0]), "100 close");
    // Anywhere else it is what it is: text that cannot be read.
    EXPECT_FALSE(
        player.Parse("100 close\n\xEF\xBB\xBF"
                     "200 close\n",
                     "s.txt", &error));
}

TEST(ScriptParseTest, OnlyARegularFileOfBoundedSizeIsRead) {
    // A writable array, since mkdtemp replaces the X's in place.
    char folder[] = "/tmp/quellorbit-script-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string big = std::string(folder) + "/big.txt";
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before it
        // is loaded.
        std::ofstream out(big, std::ios::binary);
        // Exactly 1024 bytes: 2 for "# ", 1021 dashes and the newline. As valid comments, the
        // lines leave size as the only ground for refusal.
        const std::string comment = "# " + std::string(1021, '-') + "\n";
        // The <= writes one line more than fills the limit, so the file is 1 KiB too large.
        for (int32_t i = 0; i <= ScriptPlayer::kMaxScriptBytes / 1024; ++i) out << comment;
    }
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"/nonexistent/script.txt", "No such file or directory"},
        {folder, "it is a folder"},
        {"/dev/zero", "not a regular file"},
        {big, "larger than 4 MiB"},
    };
    for (const Case& c : cases) {
        ScriptPlayer player;
        std::string error;
        EXPECT_FALSE(player.Load(c.path, &error));
        EXPECT_EQ(error, c.path + ": cannot read the file (" + c.reason + ")");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
