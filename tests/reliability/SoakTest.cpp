// SoakTest: the real game, headless under the virtual clock, plays games back to back for a
// stretch of virtual time, and its resident memory is read from /proc/<pid>/status once every
// virtual minute while it runs (each minute's script line saves a picture; the picture's
// appearance is the moment to read). After the first game the memory must hold still, and at
// the end the program must exit cleanly (in the sanitizer build: no leak).
//
// The script plays cycles of one game each (see the cycle's constants below), each game followed
// by a synchronisation on the tournament screen with the project's own tournament server,
// started here on a loopback port with a user and a running tournament (in a build without the
// server, the games alone).
//
// The normal suite runs 10 virtual minutes (three games, seconds of real time; under
// ThreadSanitizer 5); with
// QUELLORBIT_LONG_TESTS=1 it runs a virtual hour. Both print the memory curve.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kMinuteTicks = 60000;
constexpr int32_t kPlayTick = 8500;  // the menu is up after the introduction
// Allowed rise of the resident memory after the first game: the hive's page cache fills up to
// SQLite's default bound of 2000 KiB as pages are touched, and the allocator's free lists
// settle. A leak of a game's worth of anything would pass it within the hour. In a long run the
// last third may besides not rise above the middle third by more than the second figure:
// memory that still creeps up after half an hour is growth, not settling.
// Under AddressSanitizer (the game is built with the same flags as this test) its own books
// grow too, and never shrink: a record of every allocation's call stack not seen before, and
// the size classes' regions; so the allowance is larger there.
// Under ThreadSanitizer the memory is not judged at all (its shadow and history grow with the
// run by design), and the bounded run is one cycle: the game runs about 20 times slower there.
#if defined(__SANITIZE_THREAD__)
constexpr bool kMemoryJudged = false;
constexpr int32_t kBoundedMinutes = 5;
#else
constexpr bool kMemoryJudged = true;
constexpr int32_t kBoundedMinutes = 10;
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr long kToleranceKb = 4096;
constexpr long kLateRiseKb = 1024;
#else
constexpr long kToleranceKb = 2048;
constexpr long kLateRiseKb = 512;
#endif
constexpr int kGameOverSound = 270;  // the sound resource a lost game plays

bool LongRun() {
    const char* value = std::getenv("QUELLORBIT_LONG_TESTS");
    return value && std::string(value) == "1";
}

// One game and what follows it, in ticks from the cycle's start (at the menu): Play, then a tap
// every second that steers the falling ball into one column and, once the game is over, is the new record
// screen's OK; then the hall of fame's Menu. Every tap is harmless on the other screens it may meet, so a
// game that runs long only delays the script by a cycle.
constexpr int32_t kSteerFrom = 1000;
constexpr int32_t kSteerUntil = 201000;  // the longest game seen took 160 s
constexpr int32_t kHallOfFameMenu = 202000;
constexpr int32_t kGameCycle = 203000;
// The synchronisation on the tournament screen after each game, from the menu: Tournaments,
// Synchronize..., the user name retyped, Tab, the password, the panel's Synchronize..., a wait
// for the server, then the list's Menu.
constexpr int32_t kSyncCycle = 40000;
constexpr const char* kUser = "bob";
constexpr const char* kPassword = "Soak-pw-7731";

void Type(std::map<int32_t, std::vector<std::string>>& lines, int32_t& tick, const std::string& text) {
    for (unsigned char c : text) {
        lines[tick].push_back("char " + std::to_string(c));
        tick += 20;
    }
}

std::string Script(int32_t minutes, bool synchronise) {
    std::map<int32_t, std::vector<std::string>> lines;  // events by tick, in order within a tick
    const int32_t end = minutes * kMinuteTicks + kMinuteTicks / 2;
    for (int32_t start = kPlayTick; start < end;) {
        lines[start].push_back("tap 90 110");  // the menu's Play
        for (int32_t tick = start + kSteerFrom; tick <= start + kSteerUntil; tick += 1000)
            lines[tick].push_back("tap 130 200");
        lines[start + kHallOfFameMenu].push_back("tap 180 50");
        start += kGameCycle;
        if (!synchronise) continue;
        int32_t tick = start;
        lines[tick].push_back("tap 90 162");         // the menu's Tournaments
        lines[tick += 700].push_back("tap 90 299");  // Synchronize...: the login panel
        tick += 300;
        Type(lines, tick, std::string(12, '\b'));  // the name the panel shows, cleared
        Type(lines, tick, kUser);
        lines[tick += 100].push_back("key 9");  // Tab: the password
        tick += 100;
        Type(lines, tick, kPassword);
        lines[tick += 300].push_back("tap 150 243");              // the panel's Synchronize...
        lines[start + kSyncCycle - 500].push_back("tap 25 299");  // the list's Menu
        start += kSyncCycle;
    }
    for (int32_t minute = 1; minute <= minutes; ++minute) {
        char name[32];
        std::snprintf(name, sizeof name, "minute-%03d.png", minute);
        lines[minute * kMinuteTicks].push_back(std::string("shot ") + name);
    }
    std::ostringstream s;
    s << "# games back to back" << (synchronise ? ", each followed by a synchronisation" : "")
      << "; a picture every virtual minute\n";
    for (const auto& [tick, events] : lines)
        if (tick < end)
            for (const std::string& event : events) s << tick << " " << event << "\n";
    s << end << " close\n";
    return s.str();
}

// Resident memory of a running process in kB (VmRSS), or -1.
long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `args` in `dir` with the environment changed by `env` ("NAME=VALUE" entries replace
// NAME), standard output to /dev/null and standard error to `errPath`; the pid, or -1.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& env, const fs::path& dir,
            const fs::path& errPath) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& change : env)
            replaced = replaced || entry.rfind(change.substr(0, change.find('=') + 1), 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct SoakRun {
    bool started = false;
    bool finished = false;
    int status = -1;
    std::vector<long> residentKb;  // [m - 1]: at virtual minute m; -1 when it was not seen
    std::string err;
};

// Runs the game on the soak script in `dir` (against the server at `server` when not empty)
// and reads its memory at each minute's picture.
SoakRun RunSoak(const fs::path& dir, int32_t minutes, const std::string& server, int timeoutMs) {
    SoakRun run;
    const fs::path script = dir / "soak.script";
    std::ofstream(script) << Script(minutes, !server.empty());
    std::vector<std::string> args = {QUELLORBIT_BINARY,
                                     "--headless",
                                     "--virtual-clock",
                                     "--registry",
                                     (dir / "hive.sqlite3").string(),
                                     "--script",
                                     script.string(),
                                     "--sound-log",
                                     (dir / "sounds.txt").string()};
    if (!server.empty()) args.insert(args.end(), {"--server", server});
    // A small quarantine (the sanitizer keeps 256 MB of freed blocks by default, which would fill
    // up in front of the measurement); 1 MB still catches a use of what was freed just before.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=1";
    const pid_t pid = Spawn(args, {asanOptions}, dir, dir / "stderr.txt");
    run.started = pid > 0;
    if (!run.started) return run;

    run.residentKb.assign(minutes, -1);
    int32_t next = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int raw = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // The pictures that have appeared since the last look; the memory is read once, for
        // the latest of them (the game has moved on from the earlier ones).
        int32_t seen = next - 1;
        while (seen < minutes) {
            char name[32];
            std::snprintf(name, sizeof name, "minute-%03d.png", seen + 1);
            if (!fs::exists(dir / name)) break;
            ++seen;
        }
        if (seen >= next) {
            run.residentKb[seen - 1] = ResidentKb(pid);
            next = seen + 1;
        }
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            run.finished = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!run.finished) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
    }
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.err = ReadText(dir / "stderr.txt");
    return run;
}

// Games that ended: the plays of the game-over sound in the sound log.
int EndedGames(const fs::path& soundLog) {
    std::istringstream lines(ReadText(soundLog));
    int games = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" play " + std::to_string(kGameOverSound) + " ") != std::string::npos) ++games;
    return games;
}

// The games the script starts within `minutes`, and of them those whose cycle (and so the game)
// ends before the close.
struct ScriptedGames {
    int started = 0;
    int finished = 0;
};
ScriptedGames CountScriptedGames(int32_t minutes, bool synchronise) {
    const int32_t end = minutes * kMinuteTicks + kMinuteTicks / 2;
    ScriptedGames games;
    for (int32_t start = kPlayTick; start < end; start += kGameCycle + (synchronise ? kSyncCycle : 0)) {
        ++games.started;
        if (start + kSteerUntil < end) ++games.finished;
    }
    return games;
}

#ifdef QUELLORBIT_SOAK_SERVER
// The project's tournament server on a free loopback port, with the soak's user and a running
// tournament; stopped (SIGTERM) by the destructor.
class SoakServer {
public:
    explicit SoakServer(const fs::path& dir) : m_dir(dir) {
        const std::string db = (dir / "server.sqlite3").string();
        if (!Admin({"user", "add", kUser, "--alias", "Soak"}, std::string(kPassword) + "\n") ||
            !Admin(
                {"tour", "add", "--title", "Soak cup", "--start", "now", "--days", "7", "--replays", "off"},
                ""))
            return;
        for (int attempt = 0; attempt < 20 && !Listening(); ++attempt) {
            m_port = 20000 + static_cast<int>((getpid() * 7 + attempt * 131) % 40000);
            m_pid = Spawn({QUELLORBIT_SOAK_SERVER, "--db", db, "serve", "--listen", Address()}, {}, dir,
                          dir / "server-log.txt");
            for (int i = 0; i < 250 && !Listening(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!Listening()) Stop();
        }
    }
    ~SoakServer() { Stop(); }
    bool Ok() { return m_pid > 0 && Listening(); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The server's request log: one line per request.
    std::string Log() const { return ReadText(m_dir / "server-log.txt"); }

private:
    bool Admin(std::vector<std::string> args, const std::string& input) {
        const fs::path in = m_dir / "admin-input.txt";
        std::ofstream(in) << input;
        args.insert(args.begin(), {QUELLORBIT_SOAK_SERVER, "--db", (m_dir / "server.sqlite3").string()});
        std::string command;
        for (const std::string& a : args) command += "'" + a + "' ";
        command += "< '" + in.string() + "' > /dev/null 2>&1";
        const bool ok = std::system(command.c_str()) == 0;
        fs::remove(in);
        return ok;
    }
    bool Listening() const {
        if (m_pid <= 0) return false;
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int raw = 0;
        waitpid(m_pid, &raw, 0);
        m_pid = -1;
    }
    fs::path m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};
#endif

// The memory curve holds after the first cycle (a game and `syncTicks` of synchronisation).
void ExpectMemoryHolds(const std::vector<long>& kb, int32_t syncTicks) {
    const std::string curve = [&] {
        std::ostringstream text;
        for (long value : kb) text << value << " ";
        return text.str();
    }();
    for (size_t i = 0; i < kb.size(); ++i) ASSERT_GT(kb[i], 0) << "no sample at minute " << i + 1;
    // The first sample after the first cycle is over: from there on nothing is done for the
    // first time.
    const size_t settledMinute = (kPlayTick + kGameCycle + syncTicks) / kMinuteTicks + 1;
    ASSERT_LT(settledMinute, kb.size());
    const long settled = kb[settledMinute - 1];
    EXPECT_LE(*std::max_element(kb.begin() + settledMinute, kb.end()), settled + kToleranceKb) << curve;
    if (kb.size() >= 30) {
        const size_t third = kb.size() / 3;
        const long middle = *std::max_element(kb.begin() + third, kb.begin() + 2 * third);
        const long last = *std::max_element(kb.begin() + 2 * third, kb.end());
        EXPECT_LE(last, middle + kLateRiseKb) << curve;
    }
}

TEST(Soak, GamesBackToBackHoldTheirMemoryAndLeaveNothingBehind) {
    const int32_t minutes = LongRun() ? 60 : kBoundedMinutes;
    const fs::path dir = fs::path(testing::TempDir()) / ("quellorbit-soak-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string server;
    int synchronisations = 0;
#ifdef QUELLORBIT_SOAK_SERVER
    SoakServer soakServer(dir);
    ASSERT_TRUE(soakServer.Ok()) << soakServer.Log();
    server = soakServer.Address();
#endif

    const SoakRun run = RunSoak(dir, minutes, server, LongRun() ? 1800000 : 240000);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.finished) << "the game did not end in time";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ERROR:"), std::string::npos) << run.err;

    // Every scripted game was played to its end.
    const int games = EndedGames(dir / "sounds.txt");
    const ScriptedGames scripted = CountScriptedGames(minutes, !server.empty());
    EXPECT_GE(games, scripted.finished);
    EXPECT_LE(games, scripted.started);
#ifdef QUELLORBIT_SOAK_SERVER
    // Each one followed by a synchronisation that logged in, fetched the list and the table of
    // the one tournament (the last may be cut short by the close).
    std::istringstream log(soakServer.Log());
    for (std::string line; std::getline(log, line);)
        if (line.find(" getTourTable ") != std::string::npos && line.find("state=OK") != std::string::npos)
            ++synchronisations;
    EXPECT_GE(synchronisations, scripted.finished - 1) << soakServer.Log();
#endif

    std::ostringstream curve;
    for (size_t i = 0; i < run.residentKb.size(); ++i) curve << (i ? " " : "") << run.residentKb[i];
    std::printf("games: %d, synchronisations: %d\nresident kB per virtual minute: %s\n", games,
                synchronisations, curve.str().c_str());
    RecordProperty("resident_kb_per_minute", curve.str());
    if (kMemoryJudged) ExpectMemoryHolds(run.residentKb, server.empty() ? 0 : kSyncCycle);
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
