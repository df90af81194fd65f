// The real game on a hive it cannot fully use: locked by another program while it runs, on a
// nearly full disk, and as an unprivileged user on a hive it may only read or not read at all.
// The game goes on (or, when the hive is unusable from the start, ends with status 1), says
// once what was not kept, and leaves the hive sound and untouched by half changes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/KitSurface.h"
#include "reliability/GameRun.h"
#include "reliability/StoreModel.h"
#include "reliability/TrialScript.h"

namespace {

using namespace reliability;
namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ProgramStoreFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = testing::TempDir() + "quellorbit-store-faults-" + std::to_string(getpid());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir + "/run");
        fs::permissions(m_dir + "/run", fs::perms::all);  // the single-instance lock, for any user
        m_hive = m_dir + "/registry.sqlite3";
    }
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(m_dir, ignored);
    }

    struct Outcome {
        int status = -1;
        std::string err;
        double seconds = 0;
    };
    // Plays trial `trial` to its end on `hive`, with a shot of the hall of fame as `shot`.
    Outcome Play(int trial, const std::string& hive, const std::string& shot = "",
                 const std::vector<std::string>& prefix = {}) {
        RunPlan plan;
        std::string script;
        AddOptionsAndGame(trial, &plan, &script);
        if (!shot.empty()) script += "176000 shot " + shot + "\n";
        script += "180000 close\n";
        const std::string scriptPath = m_dir + "/run.script";
        WriteText(scriptPath, script);
        fs::permissions(scriptPath, fs::perms::owner_all | fs::perms::others_read | fs::perms::group_read);
        std::vector<std::string> args = prefix;
        for (const std::string& a :
             {std::string(QUELLORBIT_BINARY), std::string("--headless"), std::string("--virtual-clock"),
              std::string("--registry"), hive, std::string("--script"), scriptPath})
            args.push_back(a);
        const auto started = std::chrono::steady_clock::now();
        GameRun run(args,
                    {"QUELLORBIT_TIME=" + TimeText(TrialStart(trial)), "XDG_RUNTIME_DIR=" + m_dir + "/run",
                     "XDG_DATA_HOME=" + m_dir + "/run", "SDL_AUDIODRIVER=dummy"},
                    m_dir);
        Outcome outcome;
        outcome.status = run.Wait(120000);
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        outcome.err = run.Err();
        return outcome;
    }
    StoreState Read(const std::string& hive) {
        bool ok = false;
        StoreState state = ReadState(DumpHive(hive, m_dir, &ok));
        EXPECT_TRUE(ok) << ReadText(m_dir + "/dump.txt");
        return state;
    }

    // Every file below the test's folder with its bytes, but for the runs' own files (scripts,
    // outputs, the single-instance lock).
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
            const std::string name = entry.path().filename().string();
            if (name == "run" || entry.path().parent_path().filename() == "run" ||
                name.rfind("std", 0) == 0 || name == "dump.txt" || name == "run.script")
                continue;
            files[entry.path().string()] =
                entry.is_regular_file() ? ReadText(entry.path().string()) : "<dir>";
        }
        return files;
    }

    std::string m_dir, m_hive;
};

// Rows [top, bottom) of two shots differ somewhere.
bool RowsDiffer(const std::string& a, const std::string& b, int32_t top, int32_t bottom) {
    KitSurface first, second;
    auto load = [](const std::string& path, KitSurface* surface) {
        std::string bytes = ReadText(path);
        return !bytes.empty() && surface->CreateFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                           bytes.size()) == kKitOk;
    };
    if (!load(a, &first) || !load(b, &second)) return false;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = 0; x < first.GetWidth(); ++x)
            if (first.Pixels()[y * first.Pitch() + x] != second.Pixels()[y * second.Pitch() + x]) return true;
    return false;
}

// Another program holds the hive's write lock for the whole run: each change waits once, is not
// kept, and is said once; the game plays on and the hive is as it was.
TEST_F(ProgramStoreFaultTest, ALockedHiveLosesNothingStoredAndSaysOnceWhatWasNotKept) {
    Outcome first = Play(0, m_hive, m_dir + "/normal.png");
    ASSERT_EQ(first.status, 0) << first.err;
    const StoreState before = Read(m_hive);

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(m_hive.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Outcome locked = Play(1, m_hive, m_dir + "/locked.png");
    sqlite3_close(holder);

    EXPECT_EQ(locked.status, 0) << "the game plays on: " << locked.err;
    EXPECT_EQ(Count(locked.err, "warning: the game's result could not be kept (the settings file is locked"),
              1u)
        << locked.err;
    EXPECT_EQ(Count(locked.err, "warning: the options could not be kept"), 1u) << locked.err;
    // A result not kept has no record to name: the hall of fame follows at once.
    EXPECT_EQ(Count(locked.err, "\n"), 2u) << "nothing else is said: " << locked.err;
    const StoreState after = Read(m_hive);
    EXPECT_EQ(after.options, before.options);
    EXPECT_EQ(after.player, before.player);
    EXPECT_EQ(after.table, before.table);
    EXPECT_EQ(IntegrityOf(m_hive), "ok");
    // Two waits of the busy time-out, not one per value (about fifty of them).
    EXPECT_LT(locked.seconds, first.seconds + 20.0);
    EXPECT_TRUE(RowsDiffer(m_dir + "/normal.png", m_dir + "/locked.png", 255, 270))
        << "the hall of fame shows a line about the result";
}

// A disk with little room left: whatever the room, the run ends normally (or, with no room to
// open the hive at all, at once with status 1), the hive passes its check and holds the old
// state with some of the run's changes whole, and a change not kept is said.
TEST_F(ProgramStoreFaultTest, ANearlyFullDiskLeavesWholeChangesOnly) {
    Outcome first = Play(0, m_hive);
    ASSERT_EQ(first.status, 0) << first.err;
    const StoreState before = Read(m_hive);
    const std::string disk = m_dir + "/disk";
    fs::create_directories(disk);
    if (mount("quellorbit-test", disk.c_str(), "tmpfs", 0, "size=200k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                     << "); the full-disk case needs root or CAP_SYS_ADMIN";
    // Unmounted however the test ends.
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    int notKept = 0;
    for (int freeKiB : {0, 16, 32, 40, 48, 56, 96}) {
        SCOPED_TRACE(std::to_string(freeKiB) + " KiB free");
        for (const auto& entry : fs::directory_iterator(disk)) fs::remove_all(entry.path());
        const std::string hive = disk + "/registry.sqlite3";
        fs::copy_file(m_hive, hive);
        // Fill the disk up to the room wanted.
        {
            std::ofstream filler(disk + "/filler", std::ios::binary);
            std::string block(4096, '\0');
            struct statvfs info;
            while (statvfs(disk.c_str(), &info) == 0 &&
                   static_cast<uint64_t>(info.f_bavail) * info.f_frsize >
                       static_cast<uint64_t>(freeKiB) * 1024 &&
                   filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                filler.flush();
        }
        Outcome run = Play(1, hive);
        if (run.status == 1) {
            if (freeKiB == 0) std::printf("no room at all: %s", run.err.c_str());
            EXPECT_NE(run.err.find("cannot use the settings file " + hive), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
        }
        // Room again, as after the player cleans up: the next look must find a sound hive.
        fs::remove(disk + "/filler");
        EXPECT_EQ(IntegrityOf(hive), "ok");
        EXPECT_FALSE(fs::exists(hive + ".damaged-1"));
        RunPlan plan;
        std::string unused;
        AddOptionsAndGame(1, &plan, &unused);
        plan.firstDate = TrialStart(1);
        plan.lastDate = TrialStart(1) + 3600;
        const StoreState after = Read(hive);
        for (const std::string& problem : CheckRun(before, after, plan)) ADD_FAILURE() << problem;
        if (run.status == 0 && after.table == before.table) {
            EXPECT_EQ(Count(run.err, "warning: the game's result could not be kept"), 1u) << run.err;
        }
        for (const char* what : {"the game's result", "the player's name", "the options"})
            EXPECT_LE(Count(run.err, std::string(what) + " could not be kept"), 1u) << run.err;
        notKept += Count(run.err, "could not be kept") > 0 ? 1 : 0;
        std::printf("%3d KiB free: status %d, %zu changes not kept, %zu records\n", freeKiB, run.status,
                    Count(run.err, "could not be kept"), after.table.size());
    }
    EXPECT_GT(notKept, 0) << "some room was too small for a change";
}

// As an unprivileged user: a hive it may read but not write, one it may not read, one in a
// folder it may not enter, and none at all. The game never starts on a hive it cannot write,
// the dump reads what can be read, and nothing is changed, moved or made.
TEST_F(ProgramStoreFaultTest, AnUnprivilegedUserGetsClearMessagesAndChangesNothing) {
    if (getuid() != 0 || std::system("command -v setpriv > /dev/null") != 0)
        GTEST_SKIP() << "needs root and setpriv to run the game as the user nobody";
    ASSERT_EQ(Play(0, m_hive).status, 0);
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                               "--clear-groups"};
    const std::string locked = m_dir + "/locked";
    fs::create_directories(locked);
    fs::copy_file(m_hive, locked + "/registry.sqlite3");
    fs::permissions(locked, fs::perms::owner_all);
    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);

    struct Case {
        const char* what;
        fs::perms mode;
        std::string hive;
        std::string gameSays;  // the game ends with status 1 and says this
        int dumpStatus;
        std::string dumpSays;
    };
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    const Case cases[] = {
        {"read-only for this user", readable, m_hive, "(the file cannot be written (read-only))", 0, ""},
        {"unreadable for this user", fs::perms::owner_read | fs::perms::owner_write, m_hive,
         "(no permission)", 1, "(no permission)"},
        {"in a folder this user may not enter", readable, locked + "/registry.sqlite3", "(Permission denied)",
         1, "(Permission denied)"},
        {"missing", readable, m_dir + "/missing/registry.sqlite3", "", 1, "no registry hive at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (fs::exists(m_hive)) fs::permissions(m_hive, c.mode);
        const auto files = Snapshot();
        std::vector<std::string> dumpArgs = asNobody;
        for (const std::string& a : {std::string(QUELLORBIT_BINARY), std::string("--registry"), c.hive,
                                     std::string("--dump-registry")})
            dumpArgs.push_back(a);
        GameRun dump(dumpArgs, {}, m_dir + "/run");
        EXPECT_EQ(dump.Wait(30000), c.dumpStatus) << dump.Err();
        if (!c.dumpSays.empty()) {
            EXPECT_NE(dump.Err().find(c.dumpSays), std::string::npos) << dump.Err();
        }
        if (!c.gameSays.empty()) {
            Outcome game = Play(1, c.hive, "", asNobody);
            EXPECT_EQ(game.status, 1) << game.err;
            EXPECT_NE(game.err.find("cannot use the settings file " + c.hive + " " + c.gameSays),
                      std::string::npos)
                << game.err;
        }
        EXPECT_EQ(Snapshot(), files) << "nothing was changed, moved or made";
    }
    fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
