// Tests of script parsing: every command, the expansion of taps and keys, ordering, and the
// messages for lines and files that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/ScriptPlayer.h"

namespace {

using Kind = ScriptEvent::Kind;

std::string Describe(const ScriptEvent& e) {
    static const char* const kNames[] = {"down", "up", "move", "keydown", "keyup", "char", "shot", "close"};
    std::string text = std::to_string(e.tick) + " " + kNames[static_cast<int>(e.kind)];
    if (e.kind == Kind::kDown || e.kind == Kind::kUp || e.kind == Kind::kMove)
        text += " " + std::to_string(e.x) + "," + std::to_string(e.y);
    if (e.kind == Kind::kKeyDown || e.kind == Kind::kKeyUp || e.kind == Kind::kChar)
        text += " " + std::to_string(e.value);
    if (e.kind == Kind::kShot) text += " [" + e.path + "]";
    return text;
}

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
    EXPECT_EQ(events,
              (std::vector<std::string>{"90 move 239,319", "100 down 10,20", "120 keydown 13", "120 keyup 13",
                                        "130 char 233", "150 up 10,20", "150 shot [out dir/first shot.png]",
                                        "150 down 0,0", "400 close"}));
}

TEST(ScriptParseTest, LinesThatCannotBeReadNameTheFileAndLine) {
    // After a good tick the message quotes the command; otherwise the whole line.
    struct Case {
        const char* line;
        const char* quoted;
    };
    const Case cases[] = {
        {"10 tapp 10 20", "tapp 10 20"},
        {"10 tap 240 5", "tap 240 5"},
        {"10 tap 5 320", "tap 5 320"},
        {"10 tap 5", "tap 5"},
        {"10 key 0", "key 0"},
        {"10 key 256", "key 256"},
        {"10 key 0x0d", "key 0x0d"},
        {"10 char 55296", "char 55296"},
        {"10 char 0", "char 0"},
        {"10 shot", "shot"},
        {"10 close now", "close now"},
        {"10 move 1 2 3", "move 1 2 3"},
        {"10", "10"},
        {"x tap 1 1", "x tap 1 1"},
        {"-5 tap 1 1", "-5 tap 1 1"},
        {"99999999999 close", "99999999999 close"},
    };
    for (const Case& c : cases) {
        ScriptPlayer player;
        std::string error;
        EXPECT_FALSE(player.Parse(std::string("0 tap 1 1\n") + c.line + "\n", "script.txt", &error))
            << c.line;
        EXPECT_EQ(error, std::string("script.txt:2: cannot read '") + c.quoted + "'");
        EXPECT_TRUE(player.Events().empty());
    }
}

TEST(ScriptParseTest, AMissingFileIsNamed) {
    ScriptPlayer player;
    std::string error;
    EXPECT_FALSE(player.Load("/nonexistent/script.txt", &error));
    EXPECT_EQ(error.rfind("/nonexistent/script.txt: cannot read the file", 0), 0u) << error;
}

}  // namespace
