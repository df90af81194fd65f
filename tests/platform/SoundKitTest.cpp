// Tests of the sound kit: which WAVE files it accepts and how long they play, the channel
// accounting of headless runs, the real mixer (SDL's dummy audio driver), volumes and the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/SoundKit.h"
#include "sound/WaveBuilder.h"

namespace {

using namespace WaveBuilder;
using Encoding = KitSample::Encoding;

struct WaveCase {
    const char* name;
    Bytes bytes;
    Encoding encoding;  // None = rejected
    int32_t frames;
    int32_t lengthMs;
};

std::vector<WaveCase> WaveCases() {
    const Bytes list = Chunk("LIST", Bytes(5, 'x'));  // odd size: the walk must skip its pad byte
    return {
        {"pcm8 8000 Hz", PcmWave(8000, 8, 4000), Encoding::Pcm8, 4000, 500},
        {"pcm8 11025 Hz", PcmWave(11025, 8, 11025), Encoding::Pcm8, 11025, 1000},
        {"pcm8 22255 Hz", PcmWave(22255, 8, 2226), Encoding::Pcm8, 2226, 101},  // 100.02 ms, up
        {"pcm16 8000 Hz", PcmWave(8000, 16, 1), Encoding::Pcm16, 1, 1},
        {"pcm16 11025 Hz", PcmWave(11025, 16, 5513), Encoding::Pcm16, 5513, 501},
        {"pcm16 22255 Hz", PcmWave(22255, 16, 22255), Encoding::Pcm16, 22255, 1000},
        {"pcm16 odd byte dropped", Riff({PcmFormat(8000, 16), Chunk("data", Bytes(9, 1))}), Encoding::Pcm16,
         4, 1},
        {"chunks before data", Riff({PcmFormat(8000, 8), list, Chunk("fact", Bytes(4, 0)), PcmData(8, 800)}),
         Encoding::Pcm8, 800, 100},
        // 256-byte blocks hold 500 samples (2 in the header, 2 per byte after it): three blocks,
        // and a last one of 7 + 10 bytes holding 22.
        {"ms adpcm", AdpcmWave(11025, 256, 3), Encoding::MsAdpcm, 1500, 137},
        {"ms adpcm declaring fewer samples than its blocks hold",
         Riff({AdpcmFormat(11025, 256, 499), AdpcmData(256, 3)}), Encoding::MsAdpcm, 1497, 136},
        {"ms adpcm partial block",
         Riff({AdpcmFormat(8000, 256), Chunk("data",
                                             [] {
                                                 Bytes d = AdpcmData(256, 1);
                                                 d.erase(d.begin(),
                                                         d.begin() + 8);  // drop the header the helper added
                                                 d.resize(256 + 17, 0);
                                                 return d;
                                             }())}),
         Encoding::MsAdpcm, 500 + 22, 66},
        {"stereo pcm", PcmWave(11025, 16, 100, 2), Encoding::None, 0, 0},
        {"fmt not first", Riff({list, PcmFormat(8000, 8), PcmData(8, 800)}), Encoding::None, 0, 0},
        {"data runs past the file", Riff({PcmFormat(8000, 8), Chunk("data", Bytes(100, 1), 101)}),
         Encoding::None, 0, 0},
        {"chunk before data runs past the file", Riff({PcmFormat(8000, 8), Chunk("LIST", Bytes(4, 0), 999)}),
         Encoding::None, 0, 0},
        {"no data chunk", Riff({PcmFormat(8000, 8), list}), Encoding::None, 0, 0},
        {"empty data chunk", Riff({PcmFormat(8000, 8), Chunk("data", {})}), Encoding::None, 0, 0},
        {"24-bit pcm", Riff({PcmFormat(8000, 24), Chunk("data", Bytes(30, 0))}), Encoding::None, 0, 0},
        {"ieee float", Riff({PcmFormat(8000, 32, 1, 3), Chunk("data", Bytes(40, 0))}), Encoding::None, 0, 0},
        {"adpcm declaring more samples than a block holds",
         Riff({AdpcmFormat(8000, 256, 501), AdpcmData(256, 1)}), Encoding::None, 0, 0},
        {"not riff", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, Encoding::None, 0, 0},
        {"fmt chunk cut short",
         Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0},
         Encoding::None, 0, 0},
    };
}

TEST(KitSampleTest, AcceptsMonoPcmAndAdpcmAndMeasuresThemRejectsTheRest) {
    for (const WaveCase& c : WaveCases()) {
        SCOPED_TRACE(c.name);
        KitSample sample;
        const bool accepted = sample.LoadFromMemory(c.bytes.data(), c.bytes.size(), 42);
        EXPECT_EQ(accepted, c.encoding != Encoding::None);
        EXPECT_EQ(sample.IsEmpty(), !accepted);
        EXPECT_EQ(sample.GetEncoding(), c.encoding);
        EXPECT_EQ(sample.FrameCount(), c.frames);
        EXPECT_EQ(sample.LengthMs(), c.lengthMs);
        EXPECT_EQ(sample.ResourceId(), 42);
    }
}

TEST(KitSampleTest, MissingResourceAndReloadLeaveAnEmptySample) {
    KitSample sample;
    const Bytes good = PcmWave(8000, 8, 80);
    ASSERT_TRUE(sample.LoadFromMemory(good.data(), good.size(), 1));
    EXPECT_FALSE(sample.LoadFromResource(999999, "WAVE"));
    EXPECT_TRUE(sample.IsEmpty());
    EXPECT_EQ(sample.LengthMs(), 0);
    EXPECT_EQ(sample.ResourceId(), 999999);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SoundKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoundKit::CloseDevice();
        EnableVirtualClock();
    }
    void TearDown() override {
        SoundKit::CloseDevice();
        SoundKit::SetLogFile(nullptr);
        SoundKit::SetHeadless(false);
        SoundKit::SetEffectsVolume(SoundKit::kFullLevel);
        SoundKit::SetMusicVolume(SoundKit::kFullLevel);
        unsetenv("SDL_AUDIODRIVER");
        if (!m_logPath.empty()) std::remove(m_logPath.c_str());
    }

    // Loads a generated mono sample into `sample`.
    static void Make(KitSample& sample, int32_t id, uint32_t rate, uint32_t frames) {
        const Bytes bytes = PcmWave(rate, 16, frames);
        ASSERT_TRUE(sample.LoadFromMemory(bytes.data(), bytes.size(), id));
    }

    bool OpenAsTheGameDoes() { return SoundKit::OpenDevice(11025, 8, 1, 1, 8); }

    std::string StartLog() {
        m_logPath = ::testing::TempDir() + "soundkit-" + std::to_string(getpid()) + ".log";
        EXPECT_TRUE(SoundKit::SetLogFile(m_logPath.c_str()));
        return m_logPath;
    }

    std::string m_logPath;
};

TEST_F(SoundKitTest, HeadlessNineInOneFrameGivesEightChannelsThenFreesThemAfterTheirLength) {
    SoundKit::SetHeadless(true);
    ASSERT_TRUE(OpenAsTheGameDoes());
    KitSample shortOne, longOne, music;
    Make(shortOne, 1, 8000, 800);  // 100 ms
    Make(longOne, 2, 8000, 4000);  // 500 ms
    Make(music, 3, 11025, 1103);   // 101 ms, looped
    music.SetLoop(true);

    EXPECT_EQ(SoundKit::Play(&music), 0);
    for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(SoundKit::Play(i % 2 ? &shortOne : &longOne), i);
    EXPECT_EQ(SoundKit::Play(&shortOne), -1) << "the ninth effect of the frame is dropped";

    // One tick short of 100 ms every channel is still busy; at 100 ms the short ones (1, 3, 5, 7)
    // are free again, the first of them first. The looped music never frees its channel.
    AdvanceClockTo(kVirtualClockStart + 99);
    EXPECT_EQ(SoundKit::Play(&shortOne), -1);
    AdvanceClockTo(kVirtualClockStart + 100);
    EXPECT_EQ(SoundKit::Play(&longOne), 1);
    EXPECT_EQ(SoundKit::Play(&longOne), 3);
    AdvanceClockTo(kVirtualClockStart + 10000);
    EXPECT_EQ(SoundKit::Play(&shortOne), 1) << "channel 0 still holds the looped music";

    SoundKit::StopAll();
    EXPECT_EQ(SoundKit::Play(&shortOne), 0);
}

TEST_F(SoundKitTest, EmptySampleAndClosedDevicePlayNothing) {
    SoundKit::SetHeadless(true);
    KitSample sample, empty;
    Make(sample, 1, 8000, 80);
    EXPECT_EQ(SoundKit::Play(&sample), -1) << "device not open";
    ASSERT_TRUE(OpenAsTheGameDoes());
    EXPECT_EQ(SoundKit::Play(&empty), -1);
    EXPECT_EQ(SoundKit::Play(nullptr), -1);
    EXPECT_EQ(SoundKit::Play(&sample), 0);
}

TEST_F(SoundKitTest, LogHasOneLinePerOperationWithItsTick) {
    SoundKit::SetHeadless(true);
    const std::string path = StartLog();
    KitSample loop, click;
    Make(loop, 285, 11025, 11025);
    Make(click, 302, 8000, 800);
    loop.SetLoop(true);
    ASSERT_TRUE(OpenAsTheGameDoes());
    SoundKit::SetEffectsVolume(127);
    SoundKit::SetMusicVolume(300);  // clamped to the full level
    SoundKit::Play(&loop);
    SoundKit::Play(&click);
    AdvanceClockTo(kVirtualClockStart + 250);
    SoundKit::StopAll();
    SoundKit::CloseDevice();
    SoundKit::CloseDevice();  // not open: nothing happens, nothing is logged
    EXPECT_EQ(ReadFile(path),
              "1000000 open 11025 8 2 1 8 ok\n"
              "1000000 volume effects 127\n"
              "1000000 volume music 255\n"
              "1000000 play 285 loop=1 channel=0\n"
              "1000000 play 302 loop=0 channel=1\n"
              "1000250 stopall\n"
              "1000250 close\n");
}

TEST_F(SoundKitTest, VolumeLevelsMapLinearlyOntoTheWholeMixerRange) {
    const int32_t max = SoundKit::MixerMaxVolume();
    const struct {
        int32_t level, mixer;
    } cases[] = {{0, 0},         {1, 1},     {64, max / 4}, {127, max / 2},
                 {128, max / 2}, {255, max}, {-5, 0},       {999, max}};
    for (const auto& c : cases) EXPECT_EQ(SoundKit::MixerVolume(c.level), c.mixer) << "level " << c.level;

    SoundKit::SetHeadless(true);
    ASSERT_TRUE(OpenAsTheGameDoes());
    EXPECT_EQ(SoundKit::EffectsVolume(), 255);
    EXPECT_EQ(SoundKit::MusicVolume(), 255);
    SoundKit::SetEffectsVolume(100);
    SoundKit::SetMusicVolume(30);
    EXPECT_EQ(SoundKit::EffectsVolume(), 100);
    EXPECT_EQ(SoundKit::MusicVolume(), 30);
}

// The real mixer on SDL's dummy driver: every accepted encoding decodes and plays, and the ninth
// simultaneous effect finds no channel.
TEST_F(SoundKitTest, RealMixerPlaysEveryAcceptedEncodingOnEightChannels) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string path = StartLog();
    ASSERT_TRUE(OpenAsTheGameDoes()) << "SDL's dummy audio driver should always open";
    std::vector<Bytes> files = {PcmWave(8000, 8, 8000), PcmWave(22255, 16, 22255), AdpcmWave(11025, 256, 40)};
    KitSample samples[3];
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(samples[i].LoadFromMemory(files[i].data(), files[i].size(), 10 + i));
        EXPECT_EQ(SoundKit::Play(&samples[i]), i) << "sample " << i << " must decode in SDL_mixer";
    }
    for (int32_t i = 3; i < 8; ++i) EXPECT_EQ(SoundKit::Play(&samples[0]), i);
    EXPECT_EQ(SoundKit::Play(&samples[1]), -1);
    SoundKit::SetEffectsVolume(64);
    SoundKit::StopAll();
    EXPECT_EQ(SoundKit::Play(&samples[2]), 0);
    SoundKit::CloseDevice();
    // Reopened, the samples are converted again for the new device.
    ASSERT_TRUE(OpenAsTheGameDoes());
    EXPECT_EQ(SoundKit::Play(&samples[2]), 0);
    EXPECT_NE(ReadFile(path).find("play 11 loop=0 channel=-1\n"), std::string::npos);
}

// Samples loaded with a real device open are converted on the kit's conversion thread: one
// freed or reloaded while still queued or converting, a device closed meanwhile, and a play
// straight after the load all take the sample back first (run under the sanitizers too).
TEST_F(SoundKitTest, SamplesBeingConvertedMayBeFreedReloadedPlayedOrOutliveTheDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(OpenAsTheGameDoes());
    const Bytes bytes = PcmWave(22255, 16, 22255 * 4);  // four seconds: a conversion worth waiting for
    {
        std::vector<std::unique_ptr<KitSample>> dropped;
        for (int32_t i = 0; i < 6; ++i) {
            dropped.push_back(std::make_unique<KitSample>());
            ASSERT_TRUE(dropped.back()->LoadFromMemory(bytes.data(), bytes.size(), 20 + i));
        }
        ASSERT_TRUE(dropped[0]->LoadFromMemory(bytes.data(), bytes.size(), 30));  // reloaded while queued
    }  // freed while queued or converting
    KitSample played, kept;
    ASSERT_TRUE(played.LoadFromMemory(bytes.data(), bytes.size(), 31));
    EXPECT_EQ(SoundKit::Play(&played), 0);  // waits for its conversion, or makes it
    ASSERT_TRUE(kept.LoadFromMemory(bytes.data(), bytes.size(), 32));
    SoundKit::CloseDevice();  // with `kept` perhaps still queued
    ASSERT_TRUE(OpenAsTheGameDoes());
    EXPECT_EQ(SoundKit::Play(&kept), 0);  // converted for the new device at its first play
}

TEST_F(SoundKitTest, NoAudioDeviceLeavesTheDeviceClosedAndPlaysNothing) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const std::string path = StartLog();
    EXPECT_FALSE(OpenAsTheGameDoes());
    EXPECT_FALSE(SoundKit::IsOpen());
    KitSample sample;
    Make(sample, 7, 8000, 80);
    EXPECT_EQ(SoundKit::Play(&sample), -1);
    SoundKit::CloseDevice();
    const std::string log = ReadFile(path);
    EXPECT_NE(log.find("open 11025 8 2 1 8 failed\n"), std::string::npos);
    EXPECT_NE(log.find("play 7 loop=0 channel=-1\n"), std::string::npos);
    EXPECT_EQ(log.find("close"), std::string::npos);
}

}  // namespace
