// End to end: the real program, headless under the virtual clock, driven by the scripts in
// scripts/: a first game left to itself, a new record named on both keyboards, and the options,
// help and pause screens. Every screenshot must equal its reference in reference/, and the
// registry dump must hold what the game stored.
//
// On a deliberate change of what a screen shows, look at the new picture and, if it is right,
// copy it over the reference (or run with QUELLORBIT_UPDATE_REFERENCE=1).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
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
#include "platform/Registry.h"
#include "replay/Replay.h"
#include "replay/ReplayCodec.h"
#include "tournament/CurrentTournament.h"
#include "tournament/RegistryStore.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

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

// The shell command that plays a script in `dir` (screenshots land there, the sound log as
// sounds.log).
std::string PlayCommand(const fs::path& dir, const std::string& script) {
    return "cd " + Quoted(dir) + " && " + Quoted(QUELLORBIT_BINARY) +
           " --headless --virtual-clock --registry " + Quoted(dir / "registry.sqlite3") + " --sound-log " +
           Quoted(dir / "sounds.log") + " --script " + Quoted(kScreensDir / "scripts" / script) +
           " > run.log 2>&1";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Puts a tournament (as a synchronisation would have stored it) into the hive of `dir` and makes
// it the current one, so that the next game there is played with its seed and keeps a score log.
void StoreCurrentTournament(const fs::path& dir) {
    const std::string previous = Registry::HivePath();
    Registry::CloseHive();
    Registry::SetHivePath((dir / "registry.sqlite3").string());
    {
        TournamentList list;
        list.Load(TournamentsPath());
        TournamentRecord record;
        record.id = 7;
        record.seed = 20261221;
        record.player = u"Keys";
        record.title = u"Keyboard cup";
        record.start = 0;
        record.end = 0x7FFFFFFF;
        record.maxRecords = 10;
        list.AddOrUpdate(record);
        RegistryStore store;
        store.OpenGameKey();
        store.WriteDword(u"CURRENT_TORNAMENT_ID", 7);
    }
    Registry::CloseHive();
    Registry::SetHivePath(previous);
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

// The dump without the replays: a game played by keys and the same game played by taps are
// the same game, but their replays hold the inputs each took.
std::string WithoutReplays(const std::string& dump) {
    std::istringstream in(dump);
    std::string out, line;
    while (std::getline(in, line))
        if (line.find("\tREPLAY\tREG_BINARY\t") == std::string::npos) out += line + "\n";
    return out;
}

// Runs the program with `arguments`, its standard output and error into out.txt and err.txt of
// `dir`; the exit status.
int RunProgram(const fs::path& dir, const std::string& arguments) {
    const std::string command =
        "cd " + Quoted(dir) + " && " + Quoted(QUELLORBIT_BINARY) + " " + arguments + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// The menus by keys: what the taps they stand for store, with the focus frame and the controls
// card on the way and Escape as the way back from each screen.
TEST(EndToEndTest, KeysMoveThroughTheMenusAndStoreWhatTheirTapsStore) {
    const fs::path keys = FreshDir("keys-menus"), taps = FreshDir("taps-menus");
    ASSERT_TRUE(PlayTogether({{keys, "keys-menus.script"}, {taps, "taps-menus.script"}}))
        << "a run failed; see " << (keys / "run.log") << " and " << (taps / "run.log");

    const std::string dump = DumpRegistry(keys);
    EXPECT_EQ(DumpRegistry(taps), dump);
    // Two steps of four pixels from the middle of the track, and Hiding Balls ticked.
    EXPECT_TRUE(Contains(dump, "", "SOUND_VOLUME", "REG_DWORD", "71")) << dump;
    EXPECT_TRUE(Contains(dump, "", "HIDING_BALLS", "REG_DWORD", "1")) << dump;
    EXPECT_TRUE(Contains(dump, "", "BURST_BALLS", "REG_DWORD", "0")) << dump;
    EXPECT_EQ(DifferingPixels(keys / "menu-again.png", taps / "menu-again.png"), 0);
    EXPECT_EQ(DifferingPixels(keys / "menu-again.png", kScreensDir / "reference" / "menu.png"), 0)
        << "the frame goes when the screen is left";
    for (const char* shot : {"menu-focus.png", "options-focus.png", "controls-card.png",
                             "hall-of-fame-focus.png", "help-focus.png"})
        ExpectMatchesReference(keys, shot);
    if (!HasFailure()) RemoveDirs({keys, taps});
}

// The play screen's keys (P, M, Escape) and the menus' Enter and Escape do what their taps do:
// the same pictures as the tap-made references, the same sounds as the tap run.
TEST(EndToEndTest, PauseSoundAndExitByKeysAreTheirButtons) {
    const fs::path keys = FreshDir("keys-screens"), taps = FreshDir("taps-screens");
    ASSERT_TRUE(PlayTogether({{keys, "keys-screens.script"}, {taps, "taps-screens.script"}}))
        << "a run failed; see " << (keys / "run.log") << " and " << (taps / "run.log");

    EXPECT_EQ(ReadFile(keys / "sounds.log"), ReadFile(taps / "sounds.log"));
    for (const char* shot : {"options.png", "help.png", "paused.png", "menu.png"}) {
        EXPECT_EQ(DifferingPixels(keys / shot, taps / shot), 0) << shot;
        ExpectMatchesReference(keys, shot);
    }
    ExpectMatchesReference(keys, "game-controls.png");
    ExpectMatchesReference(keys, "leave-question.png");
    if (!HasFailure()) RemoveDirs({keys, taps});
}

TEST(EndToEndTest, EnterSpaceOrEscapeSkipTheIntroductionToTheMenu) {
    const fs::path enter = FreshDir("skip-13"), space = FreshDir("skip-32"), escape = FreshDir("skip-27");
    ASSERT_TRUE(
        PlayTogether({{enter, "skip-13.script"}, {space, "skip-32.script"}, {escape, "skip-27.script"}}));
    for (const fs::path& dir : {enter, space, escape}) ExpectMatchesReference(dir, "menu.png");
    if (!HasFailure()) RemoveDirs({enter, space, escape});
}

// The name typed by keys alone (Backspace and letters on the physical keyboard, the on-screen
// keys reached by the arrows and typed by Enter, Enter for OK) is the name new-record.script types.
TEST(EndToEndTest, ANewRecordIsNamedByKeysAlone) {
    const fs::path keys = FreshDir("keys-new-record"), taps = FreshDir("taps-new-record");
    ASSERT_TRUE(PlayTogether({{keys, "keys-new-record.script"}, {taps, "new-record.script"}}))
        << "a run failed; see " << (keys / "run.log") << " and " << (taps / "run.log");
    const std::string dump = DumpRegistry(keys);
    EXPECT_EQ(WithoutReplays(DumpRegistry(taps)), WithoutReplays(dump));
    EXPECT_TRUE(Contains(dump, "\\Tournaments\\0\\0", "PLAYER_NAME", "REG_SZ", "zoEd")) << dump;
    ExpectMatchesReference(keys, "new-record-focus.png");
    ExpectMatchesReference(keys, "hall-of-fame.png");
    if (!HasFailure()) RemoveDirs({keys, taps});
}

// The tournament screen and its login panel by keys, Escape leaving each of them and the hall of
// fame opened from the tournaments (Back) on the way to the menu.
TEST(EndToEndTest, TheTournamentScreenAndItsLoginPanelByKeys) {
    const fs::path dir = FreshDir("keys-tournaments");
    ASSERT_TRUE(PlayTogether({{dir, "keys-tournaments.script"}})) << "see " << (dir / "run.log");
    for (const char* shot : {"tournaments-focus.png", "login-focus.png", "menu.png"})
        ExpectMatchesReference(dir, shot);
    // Back from the hall of fame shows the list again, without a frame until the next key.
    EXPECT_GT(DifferingPixels(dir / "tournaments-after-cancel.png", dir / "tournaments-after-back.png"), 0);
    if (!HasFailure()) RemoveDirs({dir});
}

// A game played by keys is the game played by the taps they stand for: the same boards on the
// way, the same stored game with the same score log, the same sounds.
TEST(EndToEndTest, AGamePlayedByKeysIsTheGamePlayedByTheTapsTheyStandFor) {
    const fs::path taps = FreshDir("taps-game"), keys = FreshDir("keys-game");
    StoreCurrentTournament(taps);
    StoreCurrentTournament(keys);
    ASSERT_TRUE(PlayTogether({{taps, "taps-game.script"}, {keys, "keys-game.script"}}))
        << "a run failed; see " << (taps / "run.log") << " and " << (keys / "run.log");

    const std::string dump = DumpRegistry(taps);
    EXPECT_EQ(WithoutReplays(DumpRegistry(keys)), WithoutReplays(dump));
    const size_t log = dump.find("\\Tournaments\\7\\0\tSCORE_LOG\tREG_SZ\t");
    ASSERT_NE(log, std::string::npos) << "the tournament game and its log are stored\n" << dump;
    const std::string entries = dump.substr(log, dump.find('\n', log) - log);
    EXPECT_GT(std::count(entries.begin(), entries.end(), '/'), 40) << "the log holds the moves: " << entries;
    EXPECT_EQ(ReadFile(keys / "sounds.log"), ReadFile(taps / "sounds.log"));
    EXPECT_FALSE(ReadFile(taps / "sounds.log").empty());
    for (const char* shot : {"board-1.png", "board-2.png", "board-3.png", "end.png"})
        EXPECT_EQ(DifferingPixels(taps / shot, keys / shot), 0) << shot << " differs between taps and keys";

    // Each game's replay, exported from the hive and played back headless, comes to the stored
    // score and the very log the game stored (and would send), with the tournament's id and seed.
    const std::string storedLog = entries.substr(entries.rfind('\t') + 1);
    const size_t scoreAt = dump.find("\\Tournaments\\7\\0\tSCORE\tREG_DWORD\t");
    ASSERT_NE(scoreAt, std::string::npos);
    const std::string storedScore = dump.substr(dump.find("DWORD\t", scoreAt) + 6,
                                                dump.find('\n', scoreAt) - dump.find("DWORD\t", scoreAt) - 6);
    for (const fs::path& dir : {taps, keys}) {
        SCOPED_TRACE(dir.string());
        ASSERT_EQ(RunProgram(dir, "--registry registry.sqlite3 --export-replay 7 1 game.qorp"), 0)
            << ReadFile(dir / "err.txt");
        ASSERT_EQ(RunProgram(dir, "--verify-replay game.qorp"), 0) << ReadFile(dir / "err.txt");
        const std::string json = ReadFile(dir / "out.txt");
        EXPECT_TRUE(json.starts_with("{\"score\":" + storedScore + ",\"levels\":")) << json;
        EXPECT_NE(json.find(",\"log\":\"" + storedLog + "\",\"balls\":"), std::string::npos) << json;
        EXPECT_NE(json.find(",\"tournament\":7,\"seed\":"), std::string::npos) << json;
        EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << json;
    }

    // Watched in the window at 8x (the key 4), the replay plays to its end and the program ends.
    std::ofstream(taps / "watch.script") << "1000 key 52\n";
    EXPECT_EQ(RunProgram(taps,
                         "--headless --virtual-clock --registry watch.sqlite3 --replay game.qorp --script "
                         "watch.script"),
              0)
        << ReadFile(taps / "err.txt");

    // The same replay said to be another version's is refused, naming that version.
    std::ifstream in(taps / "game.qorp", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Replay replay;
    std::string error;
    ASSERT_TRUE(ReplayCodec::Decode(bytes, {}, &replay, nullptr, &error)) << error;
    ReplayHeader header = replay.Header();
    header.programVersion = "0.9.7";
    Replay older(header);
    for (size_t i = 1; i < replay.FrameCount(); ++i) {
        older.AddFrame(replay.Frame(i).tick, replay.Frame(i).localTime);
        for (const ReplayInput& input : replay.InputsOf(i)) older.AddInput(input);
    }
    std::vector<uint8_t> olderBytes;
    ASSERT_TRUE(ReplayCodec::Encode(older, &olderBytes, nullptr, &error)) << error;
    std::ofstream(taps / "older.qorp", std::ios::binary)
        .write(reinterpret_cast<const char*>(olderBytes.data()),
               static_cast<std::streamsize>(olderBytes.size()));
    EXPECT_EQ(RunProgram(taps, "--verify-replay older.qorp"), 1);
    EXPECT_NE(ReadFile(taps / "err.txt").find("0.9.7"), std::string::npos) << ReadFile(taps / "err.txt");
    EXPECT_EQ(ReadFile(taps / "out.txt"), "");
    if (!HasFailure()) RemoveDirs({taps, keys});
}

}  // namespace
