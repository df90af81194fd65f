// ReplayCodec: round trips of whole games, their size, and the refusal of hostile files (every
// one with its reason, none with a crash).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "replay/ReplayBytes.h"
#include "replay/ReplayCodec.h"
#include "replay/ReplayWriter.h"
#include "replay/SyntheticGame.h"

namespace {

// Checks ReplayCodec from both sides: whole games are encoded, decoded and compared by value and
// digest, and damaged bytes are decoded to see which reason comes back. The tests of bad files
// patch an encoded small game, while the tests of bad bodies wrap raw bytes with Packed, so that
// the outer file is sound and the body's reader meets the fault. DecodeError turns both outcomes
// into one string to compare. The tests share no state.
std::vector<uint8_t> EncodeOrDie(const Replay& replay, uint64_t* digest = nullptr) {
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT, because an ASSERT returns void and cannot stand in a function
    // with a result; after a failure the test goes on with the bytes it has.
    EXPECT_TRUE(ReplayCodec::Encode(replay, &bytes, digest, &error)) << error;
    return bytes;
}

// The decoder's answer: the error text, or "" when it read the file.
std::string DecodeError(const std::vector<uint8_t>& bytes, std::string_view version = "") {
    Replay replay;
    std::string error;
    const bool ok = ReplayCodec::Decode(bytes, {.programVersion = version}, &replay, nullptr, &error);
    // Success must leave the error empty and a refusal must fill it; without that, "" could not
    // stand for a file that was read.
    EXPECT_EQ(ok, error.empty()) << error;
    return ok ? "" : error;
}

// The body's header for crafted bodies: tournament 0, seed 0, start 0, tick 1000, time 0, and
// no settings; records follow.
std::vector<uint8_t> Body(std::initializer_list<uint8_t> records) {
    // Numbers take seven bits a byte, lowest group first, with the top bit set while more follow:
    // 0xE8, 0x07 is 0x68 + 7 * 128 = 1000. The header fills bytes 0 to 6, so the first record is
    // at body byte 7, the place many expected errors count from.
    std::vector<uint8_t> body = {0, 0, 0, 0xE8, 0x07, 0, 0};
    body.insert(body.end(), records);
    return body;
}

std::vector<uint8_t> Packed(const std::vector<uint8_t>& body, std::string_view version = "1.0.0") {
    std::vector<uint8_t> bytes;
    std::string error;
    // Pack deflates the body and states its length and checksum without judging its contents,
    // which is what lets a malformed body through to Decode.
    EXPECT_TRUE(ReplayCodec::Pack(version, body, &bytes, nullptr, &error)) << error;
    return bytes;
}

// A small game: a few frames, a tap, a key and a new second.
Replay SmallGame() {
    Replay replay(SyntheticHeader());
    const int32_t start = SyntheticHeader().startTick;
    const int32_t time = SyntheticHeader().startLocalTime;
    replay.AddFrame(start + 20, time);
    replay.AddInput({.kind = ReplayInputKind::kDown, .at = 0, .tick = start + 15, .x = 112, .y = 200});
    replay.AddInput({.kind = ReplayInputKind::kUp, .at = 2, .tick = start + 18, .x = 112, .y = 200});
    // A step of 1280 ticks (1300 - 20) together with a new second, so the small file holds a wide
    // step and a change of local time beside the narrow steps around it.
    replay.AddFrame(start + 1300, time + 1);
    replay.AddInput({.kind = ReplayInputKind::kKeyDown, .at = 0, .tick = start + 1290, .x = 0x25});
    replay.AddFrame(start + 1311, time + 1);
    return replay;
}

TEST(ReplayCodecTest, TwentyMinuteGamesComeBackWholeInAFewKilobytes) {
    struct Case {
        const char* name;
        SyntheticClock clock;
        // In bytes, and exclusive. At no more than 90 frames a second, 20 minutes are about 108000
        // frames, so 48 KiB allows some 3.6 bits a frame and 16 KiB some 1.2.
        size_t limit;
    };
    // Ticks on the frame loop's schedule (the virtual clock) cost a few KB; the real clock's
    // wake-ups of 1-2 ms after the frame's time, recorded, cost about 2 bits a frame, and still
    // leave the frame limit of a replay to be reached long before its file limit.
    for (const Case& c : {Case{"virtual clock", SyntheticClock::kVirtual, 16u << 10},
                          Case{"real clock", SyntheticClock::kReal, 48u << 10}}) {
        SCOPED_TRACE(c.name);
        const Replay game = SyntheticGame({.minutes = 20, .clock = c.clock});
        uint64_t written = 0;
        const std::vector<uint8_t> bytes = EncodeOrDie(game, &written);
        std::printf("20-minute game, %s: %zu frames, %zu inputs, %zu bytes\n", c.name, game.FrameCount(),
                    game.InputCount(), bytes.size());
        EXPECT_LT(bytes.size(), c.limit);

        Replay decoded;
        uint64_t read = 0;
        std::string error;
        // The version given is the one SyntheticHeader writes, so the decoder's comparison of
        // versions is switched on and has to pass.
        ASSERT_TRUE(ReplayCodec::Decode(bytes, {.programVersion = "1.0.0"}, &decoded, &read, &error))
            << error;
        EXPECT_TRUE(decoded == game);
        EXPECT_EQ(read, written);
        // One spelling of the body: encoding the decoded game gives the same digest.
        uint64_t again = 0;
        EncodeOrDie(decoded, &again);
        EXPECT_EQ(again, written);
    }
}

TEST(ReplayCodecTest, ExtremeValuesRoundTrip) {
    ReplayHeader header = SyntheticHeader();
    header.tournamentId = 0xFFFFFFFFu;
    header.tournamentSeed = 0xFFFFFFFFu;
    header.tournamentStart = INT32_MIN;
    header.startTick = INT32_MAX - 5;  // the tick wraps in the second frame
    header.startLocalTime = -1;
    // Given out of name order on purpose: the decoded header lists A_1 first and must still equal
    // the replay built from this one.
    header.settings = {{"Z", INT32_MIN}, {"A_1", INT32_MAX}};
    Replay replay(header);
    replay.AddFrame(INT32_MIN + 100, INT32_MAX);  // long step across the wrap, time far away
    // 65535 is the highest `at` an input may have. The inputs of the next frame start again at 7,
    // so `at` counts within its frame and not through the game.
    replay.AddInput({.kind = ReplayInputKind::kWheel, .at = 65535, .tick = INT32_MAX, .x = -3});
    replay.AddFrame(INT32_MIN + 50, INT32_MAX);  // a step back
    replay.AddInput({.kind = ReplayInputKind::kChar, .at = 7, .tick = 0, .x = 0xFFFF});
    // Shares its `at` of 7 with the input before it: equal values are allowed, and the two keep
    // the order in which they were added.
    replay.AddInput(
        {.kind = ReplayInputKind::kMove, .at = 7, .tick = INT32_MIN, .x = INT32_MIN, .y = INT32_MAX});
    replay.AddFrame(INT32_MIN + 50, INT32_MIN);

    Replay decoded;
    std::string error;
    ASSERT_TRUE(ReplayCodec::Decode(EncodeOrDie(replay), {}, &decoded, nullptr, &error)) << error;
    EXPECT_TRUE(decoded == replay);
    EXPECT_EQ(decoded.Header().settings.front().name, "A_1");
    EXPECT_EQ(decoded.Setting("Z", 0), INT32_MIN);
    // A name the header does not hold gives back the caller's default.
    EXPECT_EQ(decoded.Setting("SOUND_VOLUME", 42), 42);
    // Frame 0 is the start from the header, so the three added frames are 1 to 3 and the last two
    // inputs belong to frame 2.
    ASSERT_EQ(decoded.InputsOf(2).size(), 2u);
    EXPECT_EQ(decoded.InputsOf(2)[1].y, INT32_MAX);
    EXPECT_TRUE(decoded.InputsOf(3).empty());
}

TEST(ReplayCodecTest, EveryCutOfASmallReplayIsTruncated) {
    const std::vector<uint8_t> bytes = EncodeOrDie(SmallGame());
    // The whole file has to read first; otherwise the errors below might not come from the cut.
    ASSERT_EQ(DecodeError(bytes), "");
    // Starts with the empty file and ends one byte short of the whole. Wherever the cut falls, in
    // the header or in the compressed data, the place reported is the length of what is left.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const std::string error = DecodeError(cut);
        EXPECT_EQ(DecodeError(cut), "replay: truncated at byte " + std::to_string(length)) << length;
    }
}

TEST(ReplayCodecTest, HostileFilesAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good = EncodeOrDie(SmallGame());
    // The file is QORP, a format byte, the version's length at byte 5, the version from byte 6,
    // then the body's length and checksum in four bytes each, then the compressed data. With
    // "1.0.0" the length stands at 6 + 5 = 11 and the data at 19.
    const size_t lengthAt = 6 + good[5];
    // Overwrites in place and keeps the file's size, so `at` plus the patch must lie inside the
    // good file.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> with) {
        std::vector<uint8_t> bytes = good;
        std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    auto appended = [&](std::initializer_list<uint8_t> more) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), more);
        return bytes;
    };
    // A zlib bomb: 16 MiB of zeros deflate to about 16 KiB, with a modest length stated.
    std::vector<uint8_t> bomb = Packed(Body({0x10}));
    {
        std::vector<uint8_t> zeros(16u << 20);
        uLongf size = compressBound(zeros.size());
        std::vector<uint8_t> deflated(size);
        ASSERT_EQ(compress2(deflated.data(), &size, zeros.data(), zeros.size(), 9), Z_OK);
        // Keeps the sound header of the one-record file, checksum included, and replaces only the
        // data after it. The checksum no longer fits, but the inflating has to stop before it
        // could be compared.
        const size_t dataAt = 6 + bomb[5] + 8;
        bomb.resize(dataAt);
        bomb.insert(bomb.end(), deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(size));
        // Lowest byte first, 00 00 80 00 is 8388608: not over the limit, and within what deflate
        // can make of 16 KiB, so the refusal must come while inflating.
        bomb[6 + bomb[5]] = 0x00;  // states 8 MiB, the most a body may be
        bomb[6 + bomb[5] + 1] = 0x00;
        bomb[6 + bomb[5] + 2] = 0x80;
        bomb[6 + bomb[5] + 3] = 0x00;
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    // The reasons also fix the order of the checks. A file of 1048577 Q's is refused for its size
    // before its first letters are looked at, and one of another format still has its version
    // read, since the message names it.
    const Case cases[] = {
        {"another kind of file",
         {'G', 'I', 'F', '8', '9', 'a'},
         "replay: not a replay (it does not start with QORP)"},
        {"a future format", patched(4, {2}),
         "replay: made by version 1.0.0 in format 2; this program reads format 1"},
        {"format 0", patched(4, {0}),
         "replay: made by version 1.0.0 in format 0; this program reads format 1"},
        {"a version of no length", patched(5, {0}), "replay: the program version at byte 6 is not readable"},
        {"a version with a control byte", patched(6, {'\n'}),
         "replay: the program version at byte 6 is not readable"},
        {"a body stated past the limit", patched(lengthAt, {0x01, 0x00, 0x80, 0x00}),
         "replay: a body of 8388609 bytes is over the limit of 8388608"},
        {"a body no deflate makes so small", patched(lengthAt, {0x00, 0x00, 0x10, 0x00}),
         "replay: a body of 1048576 bytes cannot come from " + std::to_string(good.size() - lengthAt - 8) +
             " compressed bytes"},
        {"a body stated shorter", patched(lengthAt, {5, 0, 0, 0}),
         "replay: the body inflates past the 5 bytes stated"},
        {"a body stated longer", patched(lengthAt, {0xFF, 0x00, 0x00, 0x00}),
         "replay: the body inflates to "},
        {"a checksum that does not match", patched(lengthAt + 4, {0, 0, 0, 0}), "replay: the checksum is 0x"},
        {"damaged compressed data", patched(lengthAt + 8, {0xFF, 0xFF}),
         "replay: the compressed data is damaged"},
        {"bytes after the data", appended({0}), "replay: 1 bytes follow the end of the data at byte"},
        {"a zlib bomb", bomb, "replay: the body inflates past the 8388608 bytes stated"},
        {"a file past the limit", std::vector<uint8_t>(kReplayMaxFileBytes + 1, 'Q'),
         "replay: 1048577 bytes are over the limit of 1048576"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = DecodeError(c.bytes);
        // Compares only the beginning, as some rows leave out the values a message ends with. An
        // error shorter than expected, such as "" for a file that was read, still fails.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
}

TEST(ReplayCodecTest, ReplaysOfAnotherVersionNameTheirMaker) {
    ReplayHeader header = SyntheticHeader();
    header.programVersion = "1.1.0";
    // No frame is added, so this is also the shortest game, the start alone, and it must encode
    // and decode.
    const std::vector<uint8_t> bytes = EncodeOrDie(Replay(header));
    EXPECT_EQ(DecodeError(bytes, "1.0.0"), "replay: made by version 1.1.0, this is 1.0.0");
    EXPECT_EQ(DecodeError(bytes, "1.1.0"), "");
    // An empty version asks for no comparison, so a replay of any maker is read.
    EXPECT_EQ(DecodeError(bytes), "");
}

TEST(ReplayCodecTest, HostileBodiesAreRefusedWithTheirPlace) {
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        std::string error;
    };
    // Several rows refuse a second spelling of something valid, such as 0x81, 0x00 for 1 or a
    // local time that moves by 0; one spelling for each game is what lets a digest name it. In the
    // 32-bit row four bytes give 28 bits, so the fifth may add only four, and 0x1F sets a fifth.
    // In the last row 0xFF, 0xFF, 0x03 is 65535, and the next input's step of 1 passes it.
    const Case cases[] = {
        {"an empty body", {}, "replay: the body ends inside the tournament id at body byte 0"},
        {"a number that never ends",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "replay: the tournament id at body byte 0 is past 32 bits"},
        {"a number past 32 bits",
         {0xFF, 0xFF, 0xFF, 0xFF, 0x1F},
         "replay: the tournament id at body byte 0 is past 32 bits"},
        {"a number spelled long",
         {0x81, 0x00},
         "replay: the tournament id at body byte 0 is spelled with more bytes"},
        {"more settings than bytes",
         {0, 0, 0, 0xE8, 0x07, 0, 5, 1, 'A', 0},
         "replay: 5 settings at body byte 7 are more than the body holds"},
        {"more settings than a replay keeps",
         {0, 0, 0, 0xE8, 0x07, 0, 17},
         "replay: 17 settings at body byte 7"},
        {"a name longer than the body",
         {0, 0, 0, 0xE8, 0x07, 0, 1, 30, 'A', 0},
         "replay: a setting's name at body byte 7 is not 1 to 32 bytes of the body"},
        {"a name of no length",
         {0, 0, 0, 0xE8, 0x07, 0, 1, 0, 0, 0},
         "replay: a setting's name at body byte 7"},
        {"a name in lower case",
         {0, 0, 0, 0xE8, 0x07, 0, 1, 1, 'a', 0},
         "replay: setting 0 has no fitting name"},
        {"settings out of order",
         {0, 0, 0, 0xE8, 0x07, 0, 2, 1, 'B', 0, 1, 'A', 0},
         "replay: the settings are not in name order"},
        {"settings repeated",
         {0, 0, 0, 0xE8, 0x07, 0, 2, 1, 'A', 0, 1, 'A', 0},
         "replay: the settings are not in name order"},
        {"a record of no kind", Body({0x10, 0x89}),
         "replay: the record 0x89 at body byte 8 is of no known kind"},
        {"a short step spelled long", Body({0x80, 0x20}),
         "replay: the frame at body byte 7 spells a short step"},
        {"a step that ends early", Body({0x80, 0xFF}),
         "replay: the body ends inside a frame's tick step at body byte 8"},
        {"a local time out of place", Body({0x82, 0, 0, 0, 0, 0x81, 2}),
         "replay: the local time at body byte 12 is out of place"},
        {"a local time before any frame", Body({0x81, 2}),
         "replay: the local time at body byte 7 is out of place"},
        {"two local times in one frame", Body({0x10, 0x81, 2, 0x81, 2}),
         "replay: the local time at body byte 10 is out of place"},
        {"a local time that does not move", Body({0x10, 0x81, 0}),
         "replay: the local time at body byte 8 does not move"},
        {"an input cut short", Body({0x82, 0, 0, 0}),
         "replay: the body ends inside an input's y at body byte 11"},
        {"an input read past the last read", Body({0x87, 0xFF, 0xFF, 0x03, 0, 0, 0x87, 1, 0, 0}),
         "replay: the input at body byte 13 is read past 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = DecodeError(Packed(c.body));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
}

TEST(ReplayCodecTest, TooManyFramesAreRefused) {
    std::vector<uint8_t> body = Body({});
    body.resize(body.size() + kReplayMaxFrames, 0x01);  // frame 0 is the start: one too many
    // The body is 7 + 2097152 = 2097159 bytes, well under the limit for a body, so only the count
    // of frames can refuse it, at its last byte, 2097158.
    EXPECT_EQ(DecodeError(Packed(body)),
              "replay: more than 2097152 frames at body byte " + std::to_string(body.size() - 1));
}

TEST(ReplayCodecTest, DigestsNameTheGame) {
    uint64_t first = 0, second = 0, other = 0;
    EncodeOrDie(SmallGame(), &first);
    EncodeOrDie(SmallGame(), &second);
    Replay changed = SmallGame();
    // One more frame, without an input, is enough to make it another game.
    changed.AddFrame(SyntheticHeader().startTick + 1400, SyntheticHeader().startLocalTime + 1);
    EncodeOrDie(changed, &other);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    // Sixteen lower-case digits, with the leading zero kept.
    EXPECT_EQ(ReplayCodec::DigestText(0x0123456789ABCDEFull), "0123456789abcdef");
    EXPECT_STRNE(ReplayCodec::ProgramVersion(), "");
}

}  // namespace
