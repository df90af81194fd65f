// End to end against the project's own tournament server: the real game, headless under the
// virtual clock, logs in on the tournament screen, receives the server's tournament, plays it
// to its end, sends the game at the next synchronisation and shows the server's table. The
// server is started here with a fresh database, a user and a tournament made by its admin
// commands. Afterwards the server holds the game with its log, and the password is nowhere in
// the game's files, screenshots' names or output.
//
// The login panel, a status message, the list and the tournament's hall of fame must equal
// their references in reference/ (QUELLORBIT_UPDATE_REFERENCE=1 copies new ones over them),
// the tournament's end time of day aside.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/KitSurface.h"
#include "shell/ChildProcess.h"
#include "support/LoopbackHttpServer.h"

namespace {

namespace fs = std::filesystem;

const fs::path kScreensDir = fs::path(QUELLORBIT_SOURCE_DIR) / "tests/screens";
constexpr const char* kPassword = "Pw-4e2e-Secret";
constexpr uint32_t kSeed = 1235895796;

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

fs::path FreshDir(const std::string& name) {
    const std::string build = std::to_string(std::hash<std::string>{}(QUELLORBIT_BINARY));
    const fs::path dir = fs::path(testing::TempDir()) / ("quellorbit-tournament-" + build + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one admin command of the server on `db`, with `input` as its standard input.
std::string Admin(const fs::path& dir, const std::string& arguments, const std::string& input = "") {
    const fs::path in = dir / "admin-input.txt", out = dir / "admin-output.txt";
    std::ofstream(in) << input;
    const std::string command = Quoted(QUELLORBIT_SERVER_BINARY) + " --db " + Quoted(dir / "server.sqlite3") +
                                " " + arguments + " < " + Quoted(in) + " > " + Quoted(out) + " 2>&1";
    const int status = std::system(command.c_str());
    fs::remove(in);
    EXPECT_EQ(status, 0) << arguments << ": " << FileText(out);
    return FileText(out);
}

// Whether something accepts connections on 127.0.0.1:port.
bool Listening(int32_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Script lines that type `text` into the focused field, one character every 20 ms from `tick`.
std::string TypeLines(int32_t tick, const std::string& text) {
    std::string lines;
    for (unsigned char c : text) {
        lines += std::to_string(tick) + " char " + std::to_string(c) + "\n";
        tick += 20;
    }
    return lines;
}

// The whole visit: the first synchronisation, a game, the second one and the hall of fame.
std::string Script() {
    std::ostringstream s;
    s << "8500 tap 90 162\n"     // menu: Tournaments
      << "9200 tap 90 299\n"     // Synchronize...: the login panel
      << TypeLines(9500, "bob")  // the user name field has the focus
      << "9700 key 9\n"          // Tab: the password field
      << TypeLines(9800, kPassword) << "10200 shot tournament-login.png\n"
      << "40000 tap 150 243\n"                 // the panel's Synchronize...
      << "42500 shot tournament-status.png\n"  // "Login Passed!"
      << "48800 shot tournament-list.png\n"
      << "49000 tap 120 57\n"   // row 1: the server's tournament
      << "49300 tap 215 299\n"  // Play
      << "60000 tap 30 150\n"   // a few moves
      << "82000 tap 210 150\n"
      << "105000 tap 30 150\n"
      << "260000 shot tournament-game-over.png\n"
      << "260200 tap 180 50\n"  // the hall of fame's Menu
      << "260700 tap 90 162\n"  // Tournaments
      << "261200 tap 90 299\n"  // Synchronize...: the name is filled in
      << "261500 key 9\n"       // the password again
      << TypeLines(261600, kPassword) << "290000 tap 150 243\n"
      << "300000 shot tournament-list-after.png\n"
      << "300200 tap 170 299\n"  // Hof: the tournament's table from the server
      << "300700 shot tournament-hall-of-fame.png\n"
      << "301000 close\n";
    return s.str();
}

// Waits up to 10 s for the server started on `port` to listen.
bool ListeningSoon(int32_t port) {
    for (int i = 0; i < 500 && !Listening(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Listening(port);
}

// Runs the real game headless through the scripted visit against the server on `port`, in
// `dir` (its registry, sound log and output files there); the game's exit status.
int PlayVisit(const fs::path& dir, int32_t port) {
    std::ofstream(dir / "visit.script") << Script();
    const std::string game = "cd " + Quoted(dir) + " && " + Quoted(QUELLORBIT_BINARY) +
                             " --headless --virtual-clock --registry " + Quoted(dir / "registry.sqlite3") +
                             " --sound-log " + Quoted(dir / "sound.log") +
                             " --server 127.0.0.1:" + std::to_string(port) + " --script " +
                             Quoted(dir / "visit.script") + " > game-out.txt 2> game-err.txt";
    return std::system(game.c_str());
}

bool LoadPicture(const fs::path& path, KitSurface* surface) {
    const std::string bytes = FileText(path);
    return !bytes.empty() &&
           surface->CreateFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) == kKitOk;
}

// A part of a screenshot left out of the comparison.
struct Area {
    int32_t left, top, right, bottom;  // right and bottom exclusive
    bool Holds(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

int32_t DifferingPixels(const fs::path& a, const fs::path& b, const std::vector<Area>& ignored) {
    KitSurface first, second;
    if (!LoadPicture(a, &first) || !LoadPicture(b, &second)) return -1;
    if (first.GetWidth() != second.GetWidth() || first.GetHeight() != second.GetHeight()) return -1;
    int32_t differing = 0;
    for (int32_t y = 0; y < first.GetHeight(); ++y)
        for (int32_t x = 0; x < first.GetWidth(); ++x) {
            bool skip = false;
            for (const Area& area : ignored) skip = skip || area.Holds(x, y);
            if (!skip && first.Pixels()[y * first.Pitch() + x] != second.Pixels()[y * second.Pitch() + x])
                ++differing;
        }
    return differing;
}

void ExpectMatchesReference(const fs::path& dir, const std::string& shot,
                            const std::vector<Area>& ignored = {}) {
    const fs::path actual = dir / shot, reference = kScreensDir / "reference" / shot;
    ASSERT_TRUE(fs::exists(actual)) << "no screenshot " << actual;
    if (std::getenv("QUELLORBIT_UPDATE_REFERENCE"))
        fs::copy_file(actual, reference, fs::copy_options::overwrite_existing);
    EXPECT_EQ(DifferingPixels(actual, reference, ignored), 0) << shot << " differs from " << reference;
}

// The games the server received: (state, log) of each submission, oldest first.
std::vector<std::pair<std::string, std::string>> Submissions(const fs::path& db) {
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT state, log FROM submission ORDER BY id", -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return rows;
}

// The replays' states on the server, oldest first.
std::vector<std::string> ReplayStates(const fs::path& db) {
    std::vector<std::string> states;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return states;
    }
    sqlite3_busy_timeout(handle, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT state || ' ' || reason FROM replay ORDER BY id", -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            states.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return states;
}

// The whole reply to a GET of `path` on 127.0.0.1:port (the server closes after it).
std::string Get(int32_t port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                reply.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return reply;
}

}  // namespace

TEST(TournamentEndToEndTest, LogInPlaySendAndSeeTheServersTable) {
    const fs::path dir = FreshDir("visit");
    Admin(dir, "user add bob --alias Bob", std::string(kPassword) + "\n");
    Admin(dir, "tour add --title \"Weekly cup\" --start now --days 7 --replays off --seed " +
                   std::to_string(kSeed));

    const int32_t port = LoopbackHttpServer::UnusedPort();
    childprocess::Child server({QUELLORBIT_SERVER_BINARY, "--db", (dir / "server.sqlite3").string(), "serve",
                                "--listen", "127.0.0.1:" + std::to_string(port)},
                               {}, dir.string());
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(ListeningSoon(port)) << server.Err();
    ASSERT_EQ(PlayVisit(dir, port), 0) << FileText(dir / "game-err.txt");

    // The server took the game, with its log, as the player's best.
    const auto submissions = Submissions(dir / "server.sqlite3");
    ASSERT_EQ(submissions.size(), 1u) << Admin(dir, "submissions");
    EXPECT_EQ(submissions[0].first, "OK");
    const std::string& log = submissions[0].second;
    EXPECT_EQ(log.rfind("A1", 0), 0u) << log;  // it opens with the first level's start
    EXPECT_NE(log.find("/A5"), std::string::npos) << log;
    EXPECT_EQ(log.find_first_not_of("0123456789ABCDEF/"), std::string::npos) << log;
    EXPECT_NE(Admin(dir, "tour table 1").find("Bob"), std::string::npos);

    // What the game shows of it: its own stored copy of the server's table and the user.
    const std::string dump = [&] {
        const std::string command = Quoted(QUELLORBIT_BINARY) + " --registry " +
                                    Quoted(dir / "registry.sqlite3") + " --dump-registry > " +
                                    Quoted(dir / "dump.txt");
        EXPECT_EQ(std::system(command.c_str()), 0);
        return FileText(dir / "dump.txt");
    }();
    EXPECT_NE(dump.find("Quellorbit\tUSER_ALIAS\tREG_SZ\tbob\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Tournaments\\1\\0\tPLAYER_NAME\tREG_SZ\tBob\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Tournaments\\1\tTOURNAMENT_TITLE\tREG_SZ\tWeekly cup\n"), std::string::npos) << dump;

    // The tournament's end is the game's clock at the list plus the start the server sent
    // relative to its real now: its minute follows how fast this machine ran the visit, so the
    // time of day after the date is left out (the date and everything else must match).
    // The server line holds the test server's port, which changes from run to run.
    const Area serverField{99, 106, 235, 127};
    ExpectMatchesReference(dir, "tournament-login.png", {serverField});
    ExpectMatchesReference(dir, "tournament-status.png", {serverField});
    ExpectMatchesReference(dir, "tournament-list.png", {{208, 49, 240, 66}});
    ExpectMatchesReference(dir, "tournament-hall-of-fame.png", {{208, 98, 240, 115}});
    for (const char* shot : {"tournament-game-over.png", "tournament-list-after.png"})
        EXPECT_TRUE(fs::exists(dir / shot)) << shot;

    // The password is in no file the game wrote (the script that typed it aside), nor in a name.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(kPassword), std::string::npos) << name;
        if (name == "visit.script") continue;
        EXPECT_EQ(FileText(entry.path()).find(kPassword), std::string::npos) << name;
    }
}

// Closing the window in each state of the login panel ends the run cleanly: the keyboard and the
// fields go with their scene, not after it (an AddressSanitizer build reports the reverse). The
// synchronisations reach no server: one is closed while "Connecting..." shows, the other runs
// out of its 1 ms limit before the login check, so that the panel stays open after it.
TEST(TournamentEndToEndTest, ClosingTheWindowInEveryStateOfTheLoginPanelEndsCleanly) {
    const std::string open = "8500 tap 90 162\n9200 tap 90 299\n";  // Tournaments, then the panel
    const std::string filled = open + TypeLines(9500, "ann") + "9700 key 9\n" + TypeLines(9800, "pw");
    struct Case {
        const char* name;
        std::string script;
        bool quickLimit;
        std::string join;  // a join link given to the run, after a first run joined another server
    };
    const std::vector<Case> cases = {
        {"list-view", "8500 tap 90 162\n9500 close\n", false, ""},
        {"panel-open", open + "9600 close\n", false, ""},
        {"shift-held", filled + "10000 tap 40 168\n10300 close\n", false, ""},  // the shifted keys show
        {"cancelled", filled + "10000 tap 40 243\n10500 close\n", false, ""},
        {"closed-mid-sync", filled + "10000 tap 150 243\n10500 close\n", false, ""},
        {"after-time-out",
         filled + "10000 shot before.png\n10100 tap 150 243\n20000 shot after.png\n20100 close\n", true, ""},
        // The questions wait for an answer in loops of their own: closing must end them too.
        {"leave-question", "8500 tap 90 162\n9000 tap 215 299\n12000 key 27\n12300 close\n", false, ""},
        {"join-question", "9300 close\n", false, "quellorbit://join?server=https://other.example"},
    };
    const std::string server = "127.0.0.1:" + std::to_string(LoopbackHttpServer::UnusedPort());
    std::vector<fs::path> dirs;
    std::vector<std::unique_ptr<childprocess::Child>> runs;
    for (const Case& c : cases) {
        const fs::path dir = FreshDir(std::string("close-") + c.name);
        // Screenshots land in the run's folder.
        std::string script = c.script;
        for (size_t at = script.find(" shot "); at != std::string::npos; at = script.find(" shot ", at + 1))
            script.insert(at + 6, dir.string() + "/");
        std::ofstream(dir / "close.script") << script;
        std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + dir.string(),
                                        "XDG_RUNTIME_DIR=" + dir.string()};
        env.push_back(c.quickLimit ? "QUELLORBIT_SYNC_LIMIT_MS=1" : "-QUELLORBIT_SYNC_LIMIT_MS");
        std::vector<std::string> args = {QUELLORBIT_BINARY,
                                         "--headless",
                                         "--virtual-clock",
                                         "--registry",
                                         (dir / "registry.sqlite3").string(),
                                         "--server",
                                         server,
                                         "--script",
                                         (dir / "close.script").string()};
        if (!c.join.empty()) {
            std::ofstream(dir / "first.script") << "9000 close\n";
            const std::string first = Quoted(QUELLORBIT_BINARY) + " --headless --virtual-clock --registry " +
                                      Quoted(dir / "registry.sqlite3") + " --script " +
                                      Quoted(dir / "first.script") +
                                      " quellorbit://join?server=first.example";
            EXPECT_EQ(std::system(first.c_str()), 0) << c.name;
            args.push_back(c.join);
        }
        runs.push_back(std::make_unique<childprocess::Child>(args, env, dir.string()));
        dirs.push_back(dir);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        childprocess::Child& run = *runs[i];
        ASSERT_TRUE(run.Started()) << cases[i].name;
        ASSERT_TRUE(run.Wait(120000)) << cases[i].name << " still runs";
        EXPECT_TRUE(run.Exited() && run.Status() == 0) << cases[i].name << ": " << run.Err();
        EXPECT_EQ(run.Err().find("Sanitizer"), std::string::npos) << cases[i].name << ": " << run.Err();
    }
    // The time-out left the panel as it was (its title row is still LOGIN, not the list's header).
    size_t timedOutCase = 0;
    while (cases[timedOutCase].name != std::string("after-time-out")) ++timedOutCase;
    const fs::path timedOut = dirs[timedOutCase];
    EXPECT_EQ(DifferingPixels(timedOut / "before.png", timedOut / "after.png", {{0, 40, 240, 320}}), 0);
    if (!HasFailure())
        for (const fs::path& dir : dirs) fs::remove_all(dir);
}

// The same visit to a server that requires replays, with the game itself as its verifier: the
// second synchronisation sends the game and then its replay, the server re-plays it, and the
// game counts in the table marked verified.
TEST(TournamentEndToEndTest, TheSentGamesReplayIsVerifiedAndTheGameCounts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The server runs its verifier under an address-space limit (at most 1 TiB), and a sanitized
    // game cannot start inside any such limit: its shadow memory alone is reserved beyond it.
    GTEST_SKIP() << "a sanitized game cannot run as the server's verifier";
#endif
    const fs::path dir = FreshDir("verified");
    Admin(dir, "user add bob --alias Bob", std::string(kPassword) + "\n");
    Admin(dir, "tour add --title \"Weekly cup\" --start now --days 7 --replays required --seed " +
                   std::to_string(kSeed));

    const int32_t port = LoopbackHttpServer::UnusedPort();
    std::vector<std::string> serve = {QUELLORBIT_SERVER_BINARY,
                                      "--db",
                                      (dir / "server.sqlite3").string(),
                                      "serve",
                                      "--listen",
                                      "127.0.0.1:" + std::to_string(port),
                                      "--verifier",
                                      QUELLORBIT_BINARY,
                                      "--verifiers",
                                      "1"};
    childprocess::Child server(serve, {}, dir.string());
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(ListeningSoon(port)) << server.Err();
    ASSERT_EQ(PlayVisit(dir, port), 0) << FileText(dir / "game-err.txt");

    const auto submissions = Submissions(dir / "server.sqlite3");
    ASSERT_EQ(submissions.size(), 1u) << Admin(dir, "submissions");
    EXPECT_EQ(submissions[0].first, "OK");

    // One replay, received with the game; waited for until the verifier is done with it.
    std::vector<std::string> states = ReplayStates(dir / "server.sqlite3");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (states.size() == 1 && states[0].rfind("pending", 0) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        states = ReplayStates(dir / "server.sqlite3");
    }
    ASSERT_EQ(states.size(), 1u) << Admin(dir, "submissions --state");
    EXPECT_EQ(states[0], "verified ") << server.Err();

    // In the table, and marked verified with its replay on the web's JSON.
    EXPECT_NE(Admin(dir, "tour table 1").find("Bob"), std::string::npos);
    const std::string json = Get(port, "/tournaments/1.json");
    EXPECT_NE(json.find("\"alias\":\"Bob\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"verified\":true,\"replay\":"), std::string::npos) << json;
}
