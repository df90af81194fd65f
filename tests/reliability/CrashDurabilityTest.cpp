// Crash durability: the real game, killed (SIGKILL) at random moments of scripted runs that
// change the options, play a local game and type a name for its record. After every kill the
// hive must pass SQLite's integrity check and hold the hive before the run with some of the
// run's changes applied whole: no stored record lost or changed, none half written, none made
// of two games, no name stored apart from its record.
//
// A bounded number of trials runs with the suite; QUELLORBIT_LONG_TESTS=1 runs 1,000.
// More writers (tournament synchronisations against the test server, say) join by adding a
// Writer to Writers(): a part of the script and a check of what it may have left.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "reliability/GameRun.h"
#include "reliability/StoreModel.h"
#include "reliability/TrialScript.h"

namespace {

using namespace reliability;

constexpr int kMinTrials = 3;        // the bounded run's least number of trials
constexpr int kBoundedSeconds = 45;  // and the time after which it stops adding more

// One kind of write a run makes: the lines it adds to the script and what it may leave.
struct Writer {
    const char* name;
    std::function<void(int trial, RunPlan* plan, std::string* script)> addToScript;
    std::function<std::vector<std::string>(const StoreState& before, const StoreState& after,
                                           const RunPlan& plan)>
        check;
};

std::vector<Writer>& Writers() {
    static std::vector<Writer> writers = {
        {"options and a local game", AddOptionsAndGame, CheckRun},
    };
    return writers;
}

class CrashDurabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = testing::TempDir() + "quellorbit-durability-" + std::to_string(getpid());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_hive = m_dir + "/registry.sqlite3";
    }
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure()) std::filesystem::remove_all(m_dir, ignored);
    }

    // Starts trial `trial`'s run; its plan is filled in.
    std::unique_ptr<GameRun> Start(int trial, RunPlan* plan) {
        std::string script;
        for (const Writer& writer : Writers()) writer.addToScript(trial, plan, &script);
        script += "180000 close\n";
        plan->firstDate = TrialStart(trial);
        plan->lastDate = TrialStart(trial) + 3600;
        const std::string scriptPath = m_dir + "/run.script";
        WriteText(scriptPath, script);
        return std::make_unique<GameRun>(
            std::vector<std::string>{QUELLORBIT_BINARY, "--headless", "--virtual-clock", "--registry", m_hive,
                                     "--script", scriptPath},
            std::vector<std::string>{"QUELLORBIT_TIME=" + TimeText(TrialStart(trial)),
                                     "XDG_RUNTIME_DIR=" + m_dir, "XDG_DATA_HOME=" + m_dir,
                                     "SDL_AUDIODRIVER=dummy"},
            m_dir);
    }

    // The hive now, checked as a successor of `before`; the problems go into the test's result.
    StoreState CheckAfter(int trial, const StoreState& before, const RunPlan& plan, int* findings) {
        const std::string integrity = IntegrityOf(m_hive);
        bool dumped = false;
        StoreState after = ReadState(DumpHive(m_hive, m_dir, &dumped));
        std::vector<std::string> problems;
        if (integrity != "ok") problems.push_back("integrity: " + integrity);
        if (!dumped) problems.push_back("the dump failed: " + ReadText(m_dir + "/dump.txt"));
        if (std::filesystem::exists(m_hive + ".damaged-1")) problems.push_back("the hive was moved aside");
        for (const Writer& writer : Writers())
            for (const std::string& problem : writer.check(before, after, plan))
                problems.push_back(std::string(writer.name) + ": " + problem);
        for (const std::string& problem : problems) ADD_FAILURE() << "trial " << trial << ": " << problem;
        *findings += problems.empty() ? 0 : 1;
        return after;
    }

    std::string m_dir, m_hive;
};

TEST_F(CrashDurabilityTest, KilledRunsLeaveWholeChangesOnly) {
    const bool longMode =
        std::getenv("QUELLORBIT_LONG_TESTS") && std::string(std::getenv("QUELLORBIT_LONG_TESTS")) == "1";
    int trials = longMode ? 1000 : 30;
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);

    // Trial 0 runs to its end: it makes the hive and tells how long a run takes.
    StoreState state;
    int findings = 0;
    RunPlan plan;
    const auto started = std::chrono::steady_clock::now();
    {
        auto run = Start(0, &plan);
        ASSERT_TRUE(run->Started());
        ASSERT_EQ(run->Wait(60000), 0) << run->Err();
    }
    const double runMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    state = CheckAfter(0, state, plan, &findings);
    ASSERT_EQ(state.table.size(), 1u) << "the untouched game is stored";

    // Kills spread over the whole run, and more of them over the end where the game is
    // recorded and named.
    std::uniform_real_distribution<double> whole(0.0, 1.05), end(0.85, 1.02), begin(0.0, 0.25);
    int killed = 0, withNewRecord = 0;
    for (int trial = 1; trial <= trials; ++trial) {
        const int band = trial % 3;
        const double at = (band == 0 ? whole(random) : band == 1 ? end(random) : begin(random)) * runMs;
        RunPlan trialPlan;
        {
            auto run = Start(trial, &trialPlan);
            ASSERT_TRUE(run->Started());
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(at * 1000)));
            killed += run->Kill() ? 1 : 0;
        }
        const size_t before = state.table.size();
        StoreState after = CheckAfter(trial, state, trialPlan, &findings);
        withNewRecord += after.table.size() > before || after.table != state.table ? 1 : 0;
        state = after;
        if (findings > 5) break;  // enough to see the fault
        // A slow build (the sanitizers) still ends in bounded time; the long mode runs them all.
        if (!longMode && trial >= kMinTrials &&
            std::chrono::steady_clock::now() - started > std::chrono::seconds(kBoundedSeconds)) {
            trials = trial;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "crash durability: %d trials (%d killed while running), %d with a new record kept, %d with findings, "
        "run %.0f ms, %.1f s (seed %u)\n",
        trials, killed, withNewRecord, findings, runMs, seconds, seed);
    EXPECT_EQ(findings, 0);
    // The kill times are fractions of the first run's length; on a loaded machine that first run
    // can be slower than the later ones, so fewer kills land in a running game (19 of 30 seen
    // beside a parallel suite). A quarter still shows that the trials tested something.
    EXPECT_GE(killed, trials / 4) << "too few kills fell into a running game";
}

}  // namespace
