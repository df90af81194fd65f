// Tests of the sound service and Sound over the headless kit, read back from the sound log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/SoundKit.h"
#include "sound/Sound.h"
#include "sound/SoundService.h"

namespace {

// The log's lines without their ticks.
std::vector<std::string> LogOperations(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
}

class SoundServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnableVirtualClock();
        SoundService::CloseDevice();
        SoundKit::SetHeadless(true);
        m_log = ::testing::TempDir() + "soundservice-" + std::to_string(getpid()) + ".log";
        ASSERT_TRUE(SoundKit::SetLogFile(m_log.c_str()));
    }
    void TearDown() override {
        SoundService::CloseDevice();
        SoundKit::SetLogFile(nullptr);
        SoundKit::SetEffectsVolume(SoundKit::kFullLevel);
        SoundKit::SetMusicVolume(SoundKit::kFullLevel);
        std::remove(m_log.c_str());
    }
    std::string m_log;
};

TEST_F(SoundServiceTest, CloseRestoresTheVolumesFoundAtOpenAndClosingTwiceClosesOnce) {
    SoundKit::SetEffectsVolume(200);
    SoundKit::SetMusicVolume(100);
    SoundService::OpenDevice();
    SoundService::SetVolume(51);
    EXPECT_EQ(SoundService::Volume(), 51);
    EXPECT_EQ(SoundKit::EffectsVolume(), 51);
    EXPECT_EQ(SoundKit::MusicVolume(), 51);
    SoundService::CloseDevice();
    SoundService::CloseDevice();
    EXPECT_FALSE(SoundKit::IsOpen());
    EXPECT_EQ(SoundKit::EffectsVolume(), 200);
    EXPECT_EQ(SoundKit::MusicVolume(), 100);
    const std::vector<std::string> expected = {
        "volume effects 200", "volume music 100",   "open 11025 8 2 1 8 ok", "volume effects 51",
        "volume music 51",    "volume effects 200", "volume music 100",      "close"};
    EXPECT_EQ(LogOperations(m_log), expected);
}

TEST_F(SoundServiceTest, MissingWaveGivesASoundThatPlaysNothingAndItsDestructionStopsAll) {
    SoundService::OpenDevice();
    Sound* sound = new Sound(4711, u"WAVE");
    EXPECT_TRUE(sound->IsEmpty());
    EXPECT_EQ(sound->ResourceId(), 4711);
    sound->Play(true);
    sound->AddRef();
    sound->Release(true);
    const std::vector<std::string> expected = {"open 11025 8 2 1 8 ok", "play 4711 loop=1 channel=-1",
                                               "stopall"};
    EXPECT_EQ(LogOperations(m_log), expected);
}

// The exit handler closes a device the entry point left open, in a child process that exits.
TEST_F(SoundServiceTest, ExitHandlerClosesADeviceLeftOpen) {
    SoundKit::SetLogFile(nullptr);
    const std::string childLog = m_log + ".child";
    EXPECT_EXIT(
        {
            SoundKit::SetLogFile(childLog.c_str());
            SoundService::OpenDevice();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::vector<std::string> operations = LogOperations(childLog);
    std::remove(childLog.c_str());
    ASSERT_EQ(operations.size(), 4u);
    EXPECT_EQ(operations.back(), "close");
}

// The game's own sounds: every one decodes, the music and eight effects of one frame take the
// eight channels, the ninth is dropped, and stop all silences the looped music too.
TEST_F(SoundServiceTest, GameSoundsShareEightChannelsAndStopAllSilencesTheMusic) {
    SoundService::OpenDevice();
    const int32_t effects[] = {241, 254, 259, 265, 266, 268, 270, 302};
    std::vector<Sound*> sounds;
    for (int32_t id : effects) sounds.push_back(new Sound(id, u"WAVE"));
    Sound* music = new Sound(285, u"WAVE");
    for (Sound* sound : sounds) EXPECT_FALSE(sound->IsEmpty()) << sound->ResourceId();
    ASSERT_FALSE(music->IsEmpty());

    music->Play(true);
    for (int32_t i = 0; i < 8; ++i) sounds[i]->Play(false);  // seven find a channel, the eighth not
    SoundService::StopAll();
    sounds[7]->Play(false);  // channel 0, which the music held

    std::vector<std::string> expected = {"open 11025 8 2 1 8 ok", "play 285 loop=1 channel=0"};
    for (int32_t i = 0; i < 7; ++i)
        expected.push_back("play " + std::to_string(effects[i]) + " loop=0 channel=" + std::to_string(i + 1));
    expected.push_back("play 302 loop=0 channel=-1");
    expected.push_back("stopall");
    expected.push_back("play 302 loop=0 channel=0");
    EXPECT_EQ(LogOperations(m_log), expected);

    for (Sound* sound : sounds) delete sound;
    delete music;
}

}  // namespace
