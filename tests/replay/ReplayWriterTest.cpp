// ReplayWriter: recording a long game costs no allocation in its frames, and a recording stops
// cleanly at the limits of a replay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/ReplayCodec.h"
#include "replay/ReplayWriter.h"
#include "replay/SyntheticGame.h"

namespace {

// Feeds ready-made games into a ReplayWriter the way a running game would, frame by frame, and
// checks its buffer, its frame count and its overflow flag. What was recorded then goes to
// ReplayCodec, which must give the same game back or refuse it with a reason. A frame has to be
// begun before its inputs are added, except frame 0, which the writer's header already stands for.
void Record(const Replay& game, ReplayWriter& writer) {
    for (size_t frame = 0; frame < game.FrameCount(); ++frame) {
        if (frame > 0) writer.BeginFrame(game.Frame(frame).tick, game.Frame(frame).localTime);
        for (const ReplayInput& input : game.InputsOf(frame)) writer.AddInput(input);
    }
}

TEST(ReplayWriterTest, HalfAnHourAtTheFastestPaceFitsTheFirstReservation) {
    const Replay game = SyntheticGame({.minutes = kReplayReserveMinutes});
    ReplayWriter writer(game.Header());
    const size_t capacity = writer.Capacity();
    // Taken before recording: an unchanged address shows that the buffer never moved, which an
    // equal capacity alone would not prove.
    const uint8_t* buffer = writer.Records().data();
    Record(game, writer);
    EXPECT_EQ(writer.Capacity(), capacity);
    EXPECT_EQ(writer.Records().data(), buffer);
    EXPECT_EQ(writer.FrameCount(), game.FrameCount());
    EXPECT_FALSE(writer.Overflowed());
}

TEST(ReplayWriterTest, AFullBufferGrowsAndReserveAheadGrowsItBeforehand) {
    const Replay game = SyntheticGame({.minutes = 2});
    ReplayWriter small(game.Header(), 64);
    Record(game, small);
    EXPECT_GT(small.Capacity(), 64u);

    ReplayWriter ahead(game.Header(), 64);
    // Two minutes are at most about 10800 frames, so 64 KiB leaves some six bytes for each.
    ahead.ReserveAhead(64u << 10);
    const size_t capacity = ahead.Capacity();
    Record(game, ahead);
    EXPECT_EQ(ahead.Capacity(), capacity);
    // Both hold the same game.
    EXPECT_TRUE(std::equal(small.Records().begin(), small.Records().end(), ahead.Records().begin(),
                           ahead.Records().end()));
    std::vector<uint8_t> bytes;
    std::string error;
    Replay decoded;
    // Encodes straight from the writer, and the result must decode to the Replay that was played
    // into it.
    ASSERT_TRUE(ReplayCodec::Encode(ahead, &bytes, nullptr, &error)) << error;
    ASSERT_TRUE(ReplayCodec::Decode(bytes, {}, &decoded, nullptr, &error)) << error;
    EXPECT_TRUE(decoded == game);
}

TEST(ReplayWriterTest, ARecordingPastTheFrameLimitStopsAndIsNotEncoded) {
    ReplayWriter writer(SyntheticHeader());
    int32_t tick = SyntheticHeader().startTick;
    // Starts at 1 because the start counts as a frame: kReplayMaxFrames - 1 calls fill the
    // recording exactly.
    for (size_t frame = 1; frame < kReplayMaxFrames; ++frame) writer.BeginFrame(tick += 11, 0);
    EXPECT_FALSE(writer.Overflowed());
    EXPECT_EQ(writer.FrameCount(), kReplayMaxFrames);
    // The first frame too many raises the flag and is not counted.
    writer.BeginFrame(tick += 11, 0);
    EXPECT_TRUE(writer.Overflowed());
    EXPECT_EQ(writer.FrameCount(), kReplayMaxFrames);

    std::vector<uint8_t> bytes;
    std::string error;
    // An overflowed recording is refused as a whole; the part that fitted is not written as if it
    // were the full game.
    EXPECT_FALSE(ReplayCodec::Encode(writer, &bytes, nullptr, &error));
    EXPECT_EQ(error.rfind("replay: the game ran past the limits of a replay", 0), 0u) << error;
}

TEST(ReplayWriterTest, AHeaderThatDoesNotFitIsNotEncoded) {
    struct Case {
        const char* name;
        std::string version;
        std::vector<ReplaySetting> settings;
        std::string error;
    };
    const Case cases[] = {
        {"no version", "", {}, "replay: the program version is not 1 to 32 printable bytes"},
        {"a version with a space",
         "1.0 beta",
         {},
         "replay: the program version is not 1 to 32 printable bytes"},
        {"a version too long",
         std::string(33, '1'),
         {},
         "replay: the program version is not 1 to 32 printable bytes"},
        {"a setting twice",
         "1.0.0",
         {{"A", 1}, {"A", 2}},
         "replay: the settings are not in name order without repeats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayHeader header = SyntheticHeader();
        header.programVersion = c.version;
        header.settings = c.settings;
        std::vector<uint8_t> bytes;
        std::string error;
        // The writer accepts the header as it is, and the refusal comes from Encode.
        EXPECT_FALSE(ReplayCodec::Encode(ReplayWriter(header), &bytes, nullptr, &error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
