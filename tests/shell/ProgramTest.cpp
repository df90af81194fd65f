// Tests of whole programs, started as child processes: command-line and script errors, a scripted
// end-to-end run of a small test scene (headless and, where xvfb-run exists, in a real window),
// a script against the real clock, displays that are named but not there, a settings file on a
// read-only file system, the message box of a failed start from the desktop, and the second
// instance.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "platform/KitSurface.h"
#include "platform/KitTypes.h"
#include "support/VirtualDisplay.h"
// Xlib's type macros would rename the child's Status.
#undef Status

namespace {

using childprocess::Child;
using childprocess::FileExists;
using childprocess::MakeTempDir;
using childprocess::ReadFile;
using childprocess::RunToEnd;
using childprocess::WriteFile;

const std::string kGame = QUELLORBIT_BINARY;
const std::string kE2e = QUELLORBIT_E2E_BINARY;

bool HaveXvfb() {
    return access("/usr/bin/xvfb-run", X_OK) == 0;
}

// Children never touch the user's settings or runtime folder, and never need a sound card.
std::vector<std::string> TestEnvironment(const std::string& dir) {
    return {"XDG_DATA_HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "SDL_AUDIODRIVER=dummy", "-QUELLORBIT_TIME"};
}

// A display of its own for each run; the search for a free number starts at a number of this
// process's own, so that tests running side by side do not race for the same one.
std::vector<std::string> InXvfb(std::vector<std::string> args) {
    const std::string number = std::to_string(100 + getpid() % 800);
    args.insert(args.begin(), {"xvfb-run", "-a", "-n", number, "-s", "-screen 0 1024x768x24"});
    return args;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = MakeTempDir();
        ASSERT_FALSE(m_dir.empty());
    }
    // A failed test's folder stays for a look; a passing one leaves nothing behind.
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(m_dir);
    }
    std::string m_dir;
};

TEST_F(ProgramTest, BadCommandLinesAndScriptsStopBeforeTheWindowWithStatus2) {
    WriteFile(m_dir + "/bad.txt", "# taps\n100 tap 10 20\n200 tapp 10 20\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{kGame, "--script", m_dir + "/bad.txt"},
         2,
         "quellorbit: " + m_dir +
             "/bad.txt:3: cannot read 'tapp 10 20'; expected: TICK COMMAND, TICK the milliseconds since the "
             "start and COMMAND one of down, up, move, tap, key, press, release, char, shot, close\n"},
        {{kGame, "--script", m_dir + "/none.txt"},
         2,
         "quellorbit: " + m_dir + "/none.txt: cannot read the file (No such file or directory)\n"},
        {{kGame, "--frobnicate"}, 2, "quellorbit: unknown option '--frobnicate'\nTry 'quellorbit --help'.\n"},
        {{kGame, "--server", "bad host"},
         2,
         "quellorbit: option '--server' wants [https://]HOST[:PORT], not 'bad host'\nTry 'quellorbit "
         "--help'.\n"},
        {{kGame, "--server", std::string(100000, 'h') + " x"},
         2,
         "quellorbit: option '--server' wants [https://]HOST[:PORT], not '" + std::string(80, 'h') +
             "...'\nTry 'quellorbit --help'.\n"},
        {{kGame, "--headless", "--sound-log", m_dir + "/none/sound.log"},
         2,
         "quellorbit: option '--sound-log': cannot write '" + m_dir +
             "/none/sound.log' (No such file or directory)\nTry 'quellorbit --help'.\n"},
        {{kGame, "--script", m_dir}, 2, "quellorbit: " + m_dir + ": cannot read the file (it is a folder)\n"},
        {{kGame, "--script", "/dev/zero"},
         2,
         "quellorbit: /dev/zero: cannot read the file (not a regular file)\n"},
        {{kGame, "--help"}, 0, ""},
        // Asked for a window where none can be shown: one line, status 1, at once.
        {{kGame}, 1, "quellorbit: no display: set DISPLAY or WAYLAND_DISPLAY, or run with --headless\n"},
        {{kGame, "--registry", m_dir + "/r.sqlite3"},
         1,
         "quellorbit: no display: set DISPLAY or WAYLAND_DISPLAY, or run with --headless\n"},
    };
    for (const Case& c : cases) {
        // No display at all: a program that tried to open its window would fail differently.
        std::vector<std::string> env = TestEnvironment(m_dir);
        env.push_back("-DISPLAY");
        env.push_back("-WAYLAND_DISPLAY");
        const childprocess::Result result = RunToEnd(c.args, env, m_dir, 20000);
        EXPECT_TRUE(result.finished) << c.args.back();
        EXPECT_EQ(result.status, c.status) << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.back();
    }
}

// The test scene's script: a shot before and after each of a tap, a key and a typed character.
std::string BoxScript(const std::string& dir) {
    return "# the box starts red\n"
           "500 shot " +
           dir +
           "/1.png\n"
           "600 tap 100 140\n"
           "800 shot " +
           dir +
           "/2.png\n"
           "900 key 13\n"
           "1000 shot " +
           dir +
           "/3.png\n"
           "1100 char 103\n"
           "1200 shot " +
           dir +
           "/4.png\n"
           "1300 close\n";
}

struct Shots {
    std::string png[4];
};

Shots RunBoxScript(const std::string& dir, const std::vector<std::string>& args) {
    WriteFile(dir + "/script.txt", BoxScript(dir));
    std::vector<std::string> full = args;
    for (const char* a : {"--virtual-clock", "--script"}) full.push_back(a);
    full.push_back(dir + "/script.txt");
    full.push_back("--registry");
    full.push_back(dir + "/registry.sqlite3");
    const childprocess::Result result = RunToEnd(full, TestEnvironment(dir), dir);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.status, 0) << result.err;
    Shots shots;
    for (int i = 0; i < 4; ++i) shots.png[i] = ReadFile(dir + "/" + std::to_string(i + 1) + ".png");
    return shots;
}

uint16_t PixelAt(const std::string& png, int32_t x, int32_t y) {
    KitSurface surface;
    if (surface.CreateFromMemory(reinterpret_cast<const uint8_t*>(png.data()), png.size()) != kKitOk)
        return 0;
    EXPECT_EQ(surface.GetWidth(), kDisplayWidth);
    EXPECT_EQ(surface.GetHeight(), kDisplayHeight);
    KitColor colour = 0;
    surface.GetPixel(x, y, &colour);
    return KitColorTo565(colour);
}

TEST_F(ProgramTest, ScriptedHeadlessRunsGiveTheSameScreenshotsEveryTime) {
    const std::string first = m_dir + "/first", second = m_dir + "/second";
    ASSERT_EQ(mkdir(first.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
    // Scale 3: the tap travels as window pixels and is converted back on the way in.
    const Shots a = RunBoxScript(first, {kE2e, "--headless", "--scale", "3"});
    const Shots b = RunBoxScript(second, {kE2e, "--headless", "--scale", "3"});
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(a.png[i].empty()) << i;
        EXPECT_EQ(a.png[i], b.png[i]) << "shot " << i + 1;
    }
    struct Expect {
        int shot;
        int32_t x, y;
        KitColor colour;
    };
    const Expect expected[] = {
        {0, 95, 135, 0x0000FF}, {0, 100, 140, 0x0000FF}, {0, 10, 10, 0x808080},
        {1, 95, 135, 0xFF0000}, {1, 100, 140, 0xFFFFFF}, {1, 101, 140, 0xFF0000},  // tap: blue, a dot
        {2, 95, 135, 0x00FFFF}, {3, 95, 135, 0x00FF00},                            // Enter, then 'g'
    };
    for (const Expect& e : expected)
        EXPECT_EQ(PixelAt(a.png[e.shot], e.x, e.y), KitColorTo565(e.colour))
            << "shot " << e.shot + 1 << " at " << e.x << "," << e.y;
}

TEST_F(ProgramTest, AWindowedRunShowsTheSameFramesAsAHeadlessOne) {
    if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string headless = m_dir + "/headless", windowed = m_dir + "/windowed";
    ASSERT_EQ(mkdir(headless.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(windowed.c_str(), 0700), 0);
    const Shots a = RunBoxScript(headless, {kE2e, "--headless"});
    const Shots b = RunBoxScript(windowed, InXvfb({kE2e, "--scale", "2"}));
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(a.png[i].empty()) << i;
        EXPECT_EQ(a.png[i], b.png[i]) << "shot " << i + 1;
    }
}

TEST_F(ProgramTest, ARealTimeScriptPlaysAgainstTheTickCount) {
    WriteFile(m_dir + "/script.txt", "300 shot " + m_dir + "/shot.png\n400 close\n");
    const childprocess::Result result =
        RunToEnd({kE2e, "--headless", "--script", m_dir + "/script.txt"}, TestEnvironment(m_dir), m_dir);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(PixelAt(ReadFile(m_dir + "/shot.png"), 10, 10), KitColorTo565(0x808080));
}

// Closing during the game's introduction, against the real clock: the introduction's waits end
// with the close instead of running out (which took over 7 seconds).
TEST_F(ProgramTest, ClosingDuringTheIntroductionEndsTheGameAtOnce) {
    WriteFile(m_dir + "/script.txt", "400 close\n");
    const childprocess::Result result =
        RunToEnd({kGame, "--headless", "--registry", m_dir + "/r.sqlite3", "--script", m_dir + "/script.txt"},
                 TestEnvironment(m_dir), m_dir, 4000);
    EXPECT_TRUE(result.finished) << "still running 4 s after a close at 0.4 s";
    EXPECT_EQ(result.status, 0) << result.err;
}

// A shot asked for before the first frame was shown says so, rather than blame the file; tick 0
// of a real-time run is the window's creation, before the frame loop starts, so a shot then is
// early however soon the first frame follows.
TEST_F(ProgramTest, AShotBeforeTheFirstFrameSaysThatNoFrameWasShown) {
    WriteFile(m_dir + "/script.txt",
              "0 shot " + m_dir + "/early.png\n300 shot " + m_dir + "/late.png\n400 close\n");
    const childprocess::Result result =
        RunToEnd({kE2e, "--headless", "--script", m_dir + "/script.txt"}, TestEnvironment(m_dir), m_dir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "quellorbit: " + m_dir + "/script.txt:1: no frame was shown yet: the shot '" +
                              m_dir + "/early.png' is not written\n");
    EXPECT_FALSE(FileExists(m_dir + "/early.png"));
    EXPECT_TRUE(FileExists(m_dir + "/late.png"));
}

// A bad value in the environment is said once, at the start, and the run goes on without it.
TEST_F(ProgramTest, BadEnvironmentValuesAreSaidAtTheStart) {
    WriteFile(m_dir + "/script.txt", "100 close\n");
    struct Case {
        std::string variable;
        std::string err;
    };
    const Case cases[] = {
        {"QUELLORBIT_TIME=tomorrow",
         "quellorbit: warning: QUELLORBIT_TIME 'tomorrow' is not \"YYYY-MM-DD HH:MM:SS\"; using 2026-01-01 "
         "12:00:00\n"},
        {"QUELLORBIT_SERVER=bad host",
         "quellorbit: warning: QUELLORBIT_SERVER 'bad host' is not [https://]HOST[:PORT]; ignored\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> env = TestEnvironment(m_dir);
        env.push_back(c.variable);
        const childprocess::Result result =
            RunToEnd({kE2e, "--headless", "--virtual-clock", "--script", m_dir + "/script.txt"}, env, m_dir);
        EXPECT_EQ(result.status, 0) << c.variable;
        EXPECT_EQ(result.err, c.err) << c.variable;
    }
}

// Whether a picture shows anything: more than one colour.
bool ShowsSomething(const std::string& png) {
    KitSurface surface;
    if (surface.CreateFromMemory(reinterpret_cast<const uint8_t*>(png.data()), png.size()) != kKitOk)
        return false;
    KitColor first = 0, colour = 0;
    surface.GetPixel(0, 0, &first);
    for (int32_t y = 0; y < surface.GetHeight(); ++y)
        for (int32_t x = 0; x < surface.GetWidth(); ++x)
            if (surface.GetPixel(x, y, &colour) == kKitOk && colour != first) return true;
    return false;
}

// The README's example, as a reader would run it: its options and its script, taken from the
// README itself. Every shot shows a screen, and the run keeps to the hive it names.
TEST_F(ProgramTest, TheReadmeExampleShowsSomethingInEveryShotAndKeepsToItsOwnHive) {
    std::istringstream readme(ReadFile(std::string(QUELLORBIT_SOURCE_DIR) + "/README.md"));
    // Run from the folder, as the README's relative names mean.
    std::vector<std::string> args = {"sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir, kGame};
    std::string script, line;
    while (std::getline(readme, line) && line.rfind("Example (`", 0) != 0) {
    }
    ASSERT_FALSE(readme.eof()) << "no example in the README";
    std::istringstream options(line.substr(10, line.find('`', 10) - 10));
    for (std::string option; options >> option;) args.push_back(option);
    while (std::getline(readme, line) && line.rfind("    ", 0) != 0) {
    }
    std::vector<std::string> shots;
    for (; line.rfind("    ", 0) == 0; std::getline(readme, line)) {
        script += line.substr(4) + "\n";
        std::istringstream words(line);
        std::string tick, command, file;
        if (words >> tick >> command >> file && command == "shot") shots.push_back(file);
    }
    WriteFile(m_dir + "/demo.txt", script);
    ASSERT_FALSE(shots.empty()) << script;

    std::vector<std::string> env = TestEnvironment(m_dir + "/data");
    const childprocess::Result result = RunToEnd(args, env, m_dir);
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string& shot : shots) EXPECT_TRUE(ShowsSomething(ReadFile(m_dir + "/" + shot))) << shot;
    EXPECT_FALSE(FileExists(m_dir + "/data/quellorbit/registry.sqlite3"))
        << "the example used the player's hive";
}

// Without a working sound device the game plays nothing and says so in one line: the sound
// library's own lines about the missing device are not shown as well.
TEST_F(ProgramTest, AMissingSoundDeviceIsSaidOnce) {
    if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    WriteFile(m_dir + "/script.txt", "300 close\n");
    std::vector<std::string> env = {"XDG_DATA_HOME=" + m_dir, "XDG_RUNTIME_DIR=" + m_dir, "-QUELLORBIT_TIME",
                                    "SDL_AUDIODRIVER=alsa", "AUDIODEV=quellorbit-no-such-device"};
    const childprocess::Result result = RunToEnd(
        InXvfb({kE2e, "--script", m_dir + "/script.txt", "--registry", m_dir + "/r.sqlite3"}), env, m_dir);
    EXPECT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.err);
    std::vector<std::string> said;
    for (std::string line; std::getline(lines, line);) said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << result.err;
    EXPECT_EQ(said[0].rfind("quellorbit: warning: no audio", 0), 0u) << said[0];
}

// A display number with no X server behind it (no socket, no lock file).
std::string StaleDisplay() {
    for (int number = 700 + getpid() % 200;; ++number) {
        const std::string n = std::to_string(number);
        if (!FileExists("/tmp/.X11-unix/X" + n) && !FileExists("/tmp/.X" + n + "-lock")) return ":" + n;
    }
}

const std::string kNoDisplayLine =
    "quellorbit: no display: set DISPLAY or WAYLAND_DISPLAY, or run with --headless\n";

// A display that is named but not there (a stale DISPLAY after an SSH session or an X restart)
// ends the start as no display does, at once, rather than let SDL fall back to a driver without
// windows and run unseen. Standard error is a file here, as on a start from the desktop: the
// message box tried then must not hang either.
TEST_F(ProgramTest, ADisplayThatIsNamedButNotThereEndsAsNoDisplayDoes) {
    const std::string stale = StaleDisplay();
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"DISPLAY=" + stale, "-WAYLAND_DISPLAY"}, {kGame}, kNoDisplayLine},
        {{"-DISPLAY", "WAYLAND_DISPLAY=quellorbit-none-" + std::to_string(getpid())},
         {kGame},
         kNoDisplayLine},
        // A driver that shows nothing, chosen by hand, is refused as well.
        {{"DISPLAY=" + stale, "-WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen"},
         {kGame},
         "quellorbit: SDL's video driver 'offscreen' shows no window; the game wants x11,wayland\n" +
             kNoDisplayLine},
        // A settings file that cannot be used, with a box tried on a display that is not there.
        {{"DISPLAY=" + stale, "-WAYLAND_DISPLAY"},
         {kGame, "--registry", m_dir},
         "quellorbit: cannot use the settings file " + m_dir +
             " (a directory, not a file); it was left as it is\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> env = TestEnvironment(m_dir);
        env.insert(env.end(), c.env.begin(), c.env.end());
        const childprocess::Result result = RunToEnd(c.args, env, m_dir, 20000);
        EXPECT_TRUE(result.finished) << c.env[0] << " " << c.env[1] << ": still running";
        EXPECT_EQ(result.status, 1) << c.env[0] << " " << c.env[1];
        EXPECT_EQ(result.err, c.err) << c.env[0] << " " << c.env[1];
    }
    EXPECT_FALSE(FileExists(m_dir + "/quellorbit.lock")) << "a start without a window took the lock";
}

// Runs `args` in a mount namespace of its own where `folder` is read-only (a fresh empty tmpfs,
// or the folder itself bound read-only); false when such a namespace cannot be made here.
bool CanMakeReadOnlyFolders(const std::string& dir) {
    const childprocess::Result probe = RunToEnd(
        {"unshare", "--map-root-user", "--mount", "sh", "-c", "mount -t tmpfs -o ro tmpfs \"$0\"", dir}, {},
        dir, 20000);
    return probe.finished && probe.status == 0;
}

std::vector<std::string> WithReadOnly(const std::string& folder, bool empty, std::vector<std::string> args) {
    const std::string mount = empty ? "mount -t tmpfs -o ro tmpfs \"$0\""
                                    : "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\"";
    args.insert(args.begin(),
                {"unshare", "--map-root-user", "--mount", "sh", "-c", mount + " && exec \"$@\"", folder});
    return args;
}

// On a read-only file system SQLite's last error is a later one (the missing -wal of its
// read-only retry); the message names the first cause, and the hive is left as it was.
TEST_F(ProgramTest, ASettingsFileOnAReadOnlyFileSystemSaysSo) {
    const std::string empty = m_dir + "/empty", full = m_dir + "/full";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    if (!CanMakeReadOnlyFolders(empty)) GTEST_SKIP() << "no mount namespace for a read-only folder here";
    WriteFile(m_dir + "/close.txt", "100 close\n");
    const std::vector<std::string> run = {kGame, "--headless", "--script", m_dir + "/close.txt",
                                          "--registry"};
    auto withHive = [&run](const std::string& hive) {
        std::vector<std::string> args = run;
        args.push_back(hive);
        return args;
    };
    const childprocess::Result made = RunToEnd(withHive(full + "/r.sqlite3"), TestEnvironment(m_dir), m_dir);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string before = ReadFile(full + "/r.sqlite3");

    struct Case {
        std::string folder;
        bool emptyMount;
        std::string hive;
    };
    const Case cases[] = {
        {empty, true, empty + "/r.sqlite3"},      // no hive yet, none can be made
        {empty, true, empty + "/sub/r.sqlite3"},  // nor its folder
        {full, false, full + "/r.sqlite3"},       // a hive that is there
    };
    for (const Case& c : cases) {
        const childprocess::Result result =
            RunToEnd(WithReadOnly(c.folder, c.emptyMount, withHive(c.hive)), TestEnvironment(m_dir), m_dir);
        EXPECT_EQ(result.status, 1) << c.hive;
        EXPECT_EQ(result.err, "quellorbit: cannot use the settings file " + c.hive +
                                  " (read-only file system); it was left as it is\n")
            << c.hive;
    }
    EXPECT_EQ(ReadFile(full + "/r.sqlite3"), before);
}

// A folder the user may not write holds no new hive: said as that, not as SQLite's last errno.
TEST_F(ProgramTest, AFolderTheUserMayNotWriteSaysNoPermission) {
    const std::string folder = m_dir + "/shut";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteFile(m_dir + "/close.txt", "100 close\n");
    std::vector<std::string> args;
    if (getuid() == 0) {
        // Root may write anywhere: the game runs as the user nobody instead.
        if (std::system("command -v setpriv > /dev/null") != 0)
            GTEST_SKIP() << "needs setpriv when run as root";
        args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    } else {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    for (const std::string& a : {kGame, std::string("--headless"), std::string("--script"),
                                 m_dir + "/close.txt", std::string("--registry"), folder + "/r.sqlite3"})
        args.push_back(a);
    std::vector<std::string> env = TestEnvironment(m_dir + "/shut");
    const childprocess::Result result = RunToEnd(args, env, m_dir);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quellorbit: cannot use the settings file " + folder +
                              "/r.sqlite3 (no permission); it was left as it is\n");
    EXPECT_FALSE(FileExists(folder + "/r.sqlite3"));
}

// Started from the desktop's menu entry, standard error reaches nobody: a start that ends on an
// error shows it in a box as well. SDL draws the box itself where the X server has its fonts
// (the box then waits to be dismissed), and otherwise asks zenity, which here is a stand-in that
// notes what it was asked to show and is "dismissed" at once.
TEST_F(ProgramTest, AFailedStartFromTheDesktopShowsTheMessageInABox) {
    VirtualDisplay* display = VirtualDisplay::Get();
    if (!display) GTEST_SKIP() << "Xvfb cannot be started";
    const std::string bin = m_dir + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    WriteFile(bin + "/zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.asked\"\n");
    ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0700), 0);
    std::vector<std::string> env = TestEnvironment(m_dir);
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"));
    Child game({kGame, "--registry", m_dir}, env, m_dir);
    ASSERT_TRUE(game.Started());
    int x = 0, y = 0, width = 0, height = 0;
    bool drawn = false, asked = false;
    for (int i = 0; i < 1000 && !drawn && !asked; ++i) {
        drawn = display->WindowGeometry(&x, &y, &width, &height);
        asked = FileExists(bin + "/zenity.asked");
        if (!drawn && !asked) usleep(10 * 1000);
    }
    ASSERT_TRUE(drawn || asked) << "no box; the game said: " << game.Err();
    const std::string line =
        "cannot use the settings file " + m_dir + " (a directory, not a file); it was left as it is\n";
    if (drawn) {
        EXPECT_TRUE(game.Kill()) << "the game ended without waiting for its box";
    } else {
        EXPECT_TRUE(game.Wait(20000));
        EXPECT_EQ(game.Status(), 1);
        EXPECT_NE(ReadFile(bin + "/zenity.asked")
                      .find("Quellorbit cannot start: the settings and scores file " + m_dir +
                            " cannot be used (a directory, not a file). It was left as it is."),
                  std::string::npos)
            << ReadFile(bin + "/zenity.asked");
    }
    EXPECT_EQ(game.Err(), "quellorbit: " + line);
}

TEST_F(ProgramTest, ASecondStartRaisesTheFirstAndEndsWithStatus0) {
    if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    WriteFile(m_dir + "/close.txt", "4000 close\n");
    Child first(InXvfb({kE2e, "--scale", "1", "--script", m_dir + "/close.txt"}), TestEnvironment(m_dir),
                m_dir);
    ASSERT_TRUE(first.Started());
    for (int i = 0; i < 1500 && !FileExists(m_dir + "/quellorbit.sock"); ++i) usleep(10 * 1000);
    ASSERT_TRUE(FileExists(m_dir + "/quellorbit.sock")) << first.Err();

    const childprocess::Result second = RunToEnd(InXvfb({kE2e}), TestEnvironment(m_dir), m_dir, 20000);
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "quellorbit: already running; its window was brought forward\n");

    // Without a display the second start could show nothing, so it says that, not "brought forward".
    std::vector<std::string> env = TestEnvironment(m_dir);
    env.push_back("-DISPLAY");
    env.push_back("-WAYLAND_DISPLAY");
    const childprocess::Result blind = RunToEnd({kE2e}, env, m_dir, 20000);
    EXPECT_EQ(blind.status, 1);
    EXPECT_EQ(blind.err, kNoDisplayLine);

    EXPECT_TRUE(first.Wait(30000));
    EXPECT_EQ(first.Status(), 0) << first.Err();
}

// A join link clicked while the game runs reaches the running copy: the new start passes it on
// and ends; the running copy takes the player to the tournament screen (after its introduction)
// and keeps the link's server. A link that is no join link stops the start before anything.
TEST_F(ProgramTest, AJoinLinkOfALaterStartIsTakenByTheRunningCopy) {
    if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    const childprocess::Result bad =
        RunToEnd({kGame, "--headless", "quellorbit://join?server=x&y"}, TestEnvironment(m_dir), m_dir, 20000);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("is not a join link"), std::string::npos) << bad.err;

    WriteFile(m_dir + "/close.txt", "14000 shot " + m_dir + "/joined.png\n14100 close\n");
    Child first(
        InXvfb({kGame, "--scale", "1", "--registry", m_dir + "/r.sqlite3", "--script", m_dir + "/close.txt"}),
        TestEnvironment(m_dir), m_dir);
    ASSERT_TRUE(first.Started());
    for (int i = 0; i < 1500 && !FileExists(m_dir + "/quellorbit.sock"); ++i) usleep(10 * 1000);
    ASSERT_TRUE(FileExists(m_dir + "/quellorbit.sock")) << first.Err();

    const childprocess::Result second =
        RunToEnd(InXvfb({kGame, "quellorbit://join?server=https://club.example:8443"}),
                 TestEnvironment(m_dir), m_dir, 20000);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "quellorbit: already running; the join was passed to its window\n");

    EXPECT_TRUE(first.Wait(40000));
    EXPECT_EQ(first.Status(), 0) << first.Err();
    const childprocess::Result dump = RunToEnd({kGame, "--registry", m_dir + "/r.sqlite3", "--dump-registry"},
                                               TestEnvironment(m_dir), m_dir);
    EXPECT_NE(dump.out.find("SERVER_ADDRESS\tREG_SZ\thttps://club.example:8443"), std::string::npos)
        << dump.out;
}

// A copy that holds the lock but never answers (hung, or an older copy running without a
// window) does not keep the game away: after a second the start goes on and says what holds it.
TEST_F(ProgramTest, ACopyThatHoldsTheLockButDoesNotAnswerLetsTheStartGoOn) {
    if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    const int lock = open((m_dir + "/quellorbit.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(write(lock, "4242\n", 5), 5);
    WriteFile(m_dir + "/script.txt", "300 shot " + m_dir + "/shot.png\n400 close\n");
    const childprocess::Result result = RunToEnd(
        InXvfb({kE2e, "--scale", "1", "--script", m_dir + "/script.txt"}), TestEnvironment(m_dir), m_dir);
    close(lock);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "quellorbit: warning: another copy (process 4242) holds " + m_dir +
                              "/quellorbit.lock but did not answer within a second; starting anyway\n");
    EXPECT_TRUE(FileExists(m_dir + "/shot.png")) << "the game did not run";
}

}  // namespace
