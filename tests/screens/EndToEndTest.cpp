// End to end: the real program, headless under the virtual clock, driven by the scripts in
// scripts/: a first game left to itself, a new record named on both keyboards, and the options,
// help and pause screens. Every screenshot must equal its reference in reference/, and the
// registry dump must hold what the game stored.
//
// On a deliberate change of what a screen shows, look at the new picture and, if it is right,
// copy it over the reference (or run with QUELLORBIT_UPDATE_REFERENCE=1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/KitSurface.h"

namespace {

namespace fs = std::filesystem;

const fs::path kScreensDir = fs::path(QUELLORBIT_SOURCE_DIR) / "tests/screens";

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A fresh working directory with its own registry hive. The name carries the program's path, so
// that the suites of two build trees running at once never clear each other's directories.
fs::path FreshDir(const std::string& name) {
    const std::string build = std::to_string(std::hash<std::string>{}(QUELLORBIT_BINARY));
    const fs::path dir = fs::path(testing::TempDir()) / ("quellorbit-screens-" + build + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void RemoveDirs(std::initializer_list<fs::path> dirs) {
    std::error_code ignored;
    for (const fs::path& dir : dirs) fs::remove_all(dir, ignored);
}

// The shell command that plays a script in `dir` (screenshots land there).
std::string PlayCommand(const fs::path& dir, const std::string& script) {
    return "cd " + Quoted(dir) + " && " + Quoted(QUELLORBIT_BINARY) +
           " --headless --virtual-clock --registry " + Quoted(dir / "registry.sqlite3") + " --script " +
           Quoted(kScreensDir / "scripts" / script) + " > run.log 2>&1";
}

// Plays each (directory, script) at the same time; true when every run ended with status 0.
bool PlayTogether(const std::vector<std::pair<fs::path, std::string>>& runs) {
    std::string command;
    for (size_t i = 0; i < runs.size(); ++i)
        command += "(" + PlayCommand(runs[i].first, runs[i].second) + ") & p" + std::to_string(i) + "=$!; ";
    command += "ok=0; ";
    for (size_t i = 0; i < runs.size(); ++i) command += "wait $p" + std::to_string(i) + " || ok=1; ";
    command += "exit $ok";
    return std::system(command.c_str()) == 0;
}

std::string DumpRegistry(const fs::path& dir) {
    const std::string command = Quoted(QUELLORBIT_BINARY) + " --registry " +
                                Quoted(dir / "registry.sqlite3") + " --dump-registry > " +
                                Quoted(dir / "dump.txt");
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir / "dump.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool LoadPicture(const fs::path& path, KitSurface* surface) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !bytes.empty() && surface->CreateFromMemory(bytes.data(), bytes.size()) == kKitOk;
}

// Pixels that differ between two pictures (all of them when one is missing or sizes differ).
int32_t DifferingPixels(const fs::path& a, const fs::path& b) {
    KitSurface first, second;
    if (!LoadPicture(a, &first) || !LoadPicture(b, &second)) return -1;
    if (first.GetWidth() != second.GetWidth() || first.GetHeight() != second.GetHeight()) return -1;
    int32_t differing = 0;
    for (int32_t y = 0; y < first.GetHeight(); ++y)
        for (int32_t x = 0; x < first.GetWidth(); ++x)
            if (first.Pixels()[y * first.Pitch() + x] != second.Pixels()[y * second.Pitch() + x]) ++differing;
    return differing;
}

void ExpectMatchesReference(const fs::path& dir, const std::string& shot) {
    const fs::path actual = dir / shot;
    const fs::path reference = kScreensDir / "reference" / shot;
    ASSERT_TRUE(fs::exists(actual)) << "no screenshot " << actual << "; see " << (dir / "run.log");
    if (std::getenv("QUELLORBIT_UPDATE_REFERENCE"))
        fs::copy_file(actual, reference, fs::copy_options::overwrite_existing);
    EXPECT_EQ(DifferingPixels(actual, reference), 0)
        << shot << " differs from " << reference << " (-1: missing or another size). The new picture is "
        << actual << "; if the change is intended, copy it over the reference.";
}

bool Contains(const std::string& dump, const std::string& key, const std::string& value,
              const std::string& type, const std::string& data) {
    const std::string line = "HKEY_CURRENT_USER\\Software\\ta-mon\\Quellorbit" + key + "\t" + value + "\t" +
                             type + "\t" + data + "\n";
    return dump.find(line) != std::string::npos;
}

TEST(EndToEndTest, UntouchedFirstGameIsStoredWithTheDefaultsTheSameOnEveryRun) {
    const fs::path first = FreshDir("untouched-1"), second = FreshDir("untouched-2");
    ASSERT_TRUE(PlayTogether({{first, "untouched-game.script"}, {second, "untouched-game.script"}}))
        << "a run failed; see " << (first / "run.log") << " and " << (second / "run.log");

    const std::string dump = DumpRegistry(first);
    EXPECT_TRUE(Contains(dump, "", "MUSIC_ONOFF", "REG_DWORD", "1")) << dump;
    EXPECT_TRUE(Contains(dump, "", "SOUND_VOLUME", "REG_DWORD", "50")) << dump;
    EXPECT_TRUE(Contains(dump, "", "BURST_BALLS", "REG_DWORD", "1")) << dump;
    EXPECT_TRUE(Contains(dump, "", "HIDING_BALLS", "REG_DWORD", "0")) << dump;
    EXPECT_TRUE(Contains(dump, "", "CURRENT_TORNAMENT_ID", "REG_DWORD", "0")) << dump;
    EXPECT_TRUE(Contains(dump, "\\Tournaments\\0", "TOURNAMENT_PLAYER", "REG_SZ", "Player")) << dump;
    // The game scores 360 untouched; the new record screen was left without OK.
    EXPECT_TRUE(Contains(dump, "\\Tournaments\\0\\0", "SCORE", "REG_DWORD", "360")) << dump;
    EXPECT_TRUE(Contains(dump, "\\Tournaments\\0\\0", "PLAYER_NAME", "REG_SZ", "Player")) << dump;
    EXPECT_EQ(dump.find("\\Tournaments\\0\\1\t"), std::string::npos) << "one game, one record";

    EXPECT_EQ(DumpRegistry(second), dump);
    for (const char* shot : {"menu.png", "level-start.png", "burst.png", "new-record.png"}) {
        EXPECT_EQ(DifferingPixels(first / shot, second / shot), 0) << shot << " differs between two runs";
        ExpectMatchesReference(first, shot);
    }
    // A failed run's folders stay for a look; a passing one leaves nothing behind.
    if (!HasFailure()) RemoveDirs({first, second});
}

TEST(EndToEndTest, NewRecordNamedOnBothKeyboardsShowsInTheHallOfFame) {
    const fs::path record = FreshDir("new-record"), screens = FreshDir("screens");
    ASSERT_TRUE(PlayTogether({{record, "new-record.script"}, {screens, "screens.script"}}))
        << "a run failed; see " << (record / "run.log") << " and " << (screens / "run.log");

    const std::string dump = DumpRegistry(record);
    EXPECT_TRUE(Contains(dump, "\\Tournaments\\0\\0", "PLAYER_NAME", "REG_SZ", "zoEd")) << dump;
    EXPECT_TRUE(Contains(dump, "\\Tournaments\\0", "TOURNAMENT_PLAYER", "REG_SZ", "zoEd")) << dump;
    EXPECT_TRUE(Contains(dump, "\\Tournaments\\0\\0", "SCORE", "REG_DWORD", "360")) << dump;
    ExpectMatchesReference(record, "hall-of-fame.png");
    for (const char* shot : {"options.png", "help.png", "paused.png"}) ExpectMatchesReference(screens, shot);
    if (!HasFailure()) RemoveDirs({record, screens});
}

}  // namespace
