// VerifyBench: what a verification costs the server beside the verifier's own work, side by
// side with taking a game unverified, in one run:
//   AcceptGame           a game recorded as the protocol records it (the unverified path)
//   QueueRoundTrip       a replay stored, claimed and finished with its best moved (SQLite)
//   VerifyReplay/plain   one run of the verifier in its limits, without a network namespace
//   VerifyReplay/isolated the same in a user and network namespace of its own
// The verifier is $QUELLORBIT_VERIFIER with the replay file $QUELLORBIT_REPLAY (the game and one
// of its replays), else the tests' stand-in on a replay of its own (then the run measures the
// server's share alone: fork, limits, namespaces, exec, the temporary folder and the pipes).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "server/protocol/LogDigest.h"
#include "server/storage/Storage.h"
#include "server/storage/StorageFactory.h"
#include "server/verify/ReplayStore.h"
#include "server/verify/ReplayStoreFactory.h"
#include "server/verify/VerifierProcess.h"

namespace {

constexpr int64_t kNow = 1796126400;  // 2026-12-01 12:00 UTC

std::string Verifier() {
    const char* given = std::getenv("QUELLORBIT_VERIFIER");
    return given && *given ? given : QUELLORBIT_STAND_IN_VERIFIER;
}

std::string ReplayBytes() {
    const char* given = std::getenv("QUELLORBIT_REPLAY");
    if (!given || !*given) return "QOFAKE\ntournament=1\nseed=77\nscore=100\nlog=A10/\nversion=9.9.9-test\n";
    std::ifstream in(given, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A fresh SQLite database with one tournament and one account.
struct Db {
    std::filesystem::path dir;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<ReplayStore> replays;
    int64_t tourId = 0;
    int64_t accountId = 0;

    Db() {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        dir = base / ("qo-verify-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::string spec = (dir / "server.sqlite3").string();
        std::string error;
        storage = OpenStorage(spec, &error);
        replays = OpenReplayStore(spec);
        tourId = storage->CreateTournament(Tournament{0, "Bench", kNow - 3600, kNow + 86400, 77, 0});
        Account account;
        account.name = "bench";
        account.alias = "Bench";
        account.passwordHash = "x";
        storage->CreateAccount(account, &accountId);
        replays->SetTournamentMode(tourId, ReplayMode::kRequired);
    }
    ~Db() {
        replays.reset();
        storage.reset();
        std::filesystem::remove_all(dir);
    }
    void Game(int64_t score, const std::string& log) {
        Submission submission;
        submission.tourId = tourId;
        submission.accountId = accountId;
        submission.accountName = "bench";
        submission.score = score;
        submission.timeSeconds = 60;
        submission.log = log;
        submission.logDigest = LogDigest(log);
        submission.receivedUtc = kNow;
        submission.state = "OK";
        GameQuota quota;
        quota.gamesKept = 1 << 30;
        storage->RecordGame(submission, true, quota);
    }
};

void AcceptGame(benchmark::State& state) {
    Db db;
    int64_t score = 1;
    for (auto _ : state) {
        db.Game(score, "A" + std::to_string(score) + "/");
        ++score;
    }
}

void QueueRoundTrip(benchmark::State& state) {
    Db db;
    int64_t score = 1;
    for (auto _ : state) {
        std::string log = "A" + std::to_string(score) + "/";
        db.Game(score, log);
        std::string bytes = "replay " + std::to_string(score);
        db.replays->AddReplay(db.tourId, db.accountId, score, bytes, LogDigest(bytes), kNow, nullptr);
        std::optional<PendingReplay> pending = db.replays->ClaimNext(kNow, 60);
        ReplayVerdict verdict;
        verdict.state = ReplayState::kVerified;
        verdict.score = score;
        verdict.log = log;
        db.replays->FinishReplay(pending->id, verdict, kNow, nullptr);
        ++score;
    }
}

void VerifyReplay(benchmark::State& state) {
    VerifierLimits limits;
    limits.isolateNetwork = state.range(0) != 0;
    if (limits.isolateNetwork && !VerifierProcess::CanIsolateNetwork()) {
        state.SkipWithError("no unprivileged network namespace here");
        return;
    }
    VerifierProcess verifier(Verifier(), limits);
    std::string replay = ReplayBytes();
    for (auto _ : state) {
        VerifierRun run = verifier.Verify(replay, nullptr);
        if (run.end != VerifierEnd::kExited || run.exitCode != 0) {
            state.SkipWithError(("the verifier failed: " + run.err + run.failure).c_str());
            return;
        }
    }
}

}  // namespace

BENCHMARK(AcceptGame)->Unit(benchmark::kMicrosecond);
BENCHMARK(QueueRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(VerifyReplay)->ArgName("isolated")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
