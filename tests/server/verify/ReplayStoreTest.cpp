// The replay store over each engine: what it takes, the queue's claims and leases, finishing
// (the sent game and the replay's owner checked once more), the verified tables and the modes.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "server/protocol/LogDigest.h"
#include "server/storage/Storage.h"
#include "server/verify/ReplayStore.h"
#include "server/verify/ReplayStoreFactory.h"
#include "tests/server/support/StorageEngines.h"

namespace {

// Drives a ReplayStore directly, with hand-made verdicts in place of a verifier. A replay is added
// for a game that the storage already holds, may be claimed under a lease, and is finished with a
// verdict that the store checks again before it counts. The fixture gives the storage and the
// replay store one database, and some tests open further stores on it to stand for other
// processes. Clock times are passed in as offsets from kNow, so leases lapse without waiting.
constexpr int64_t kNow = 1796126400;

class ReplayStoreTest : public ::testing::TestWithParam<StorageEngine> {
protected:
    void SetUp() override {
        dir = MakeTempDir("replays");
        storage = GetParam().open(dir);
        if (!storage) GTEST_SKIP() << GetParam().name << " cannot run here: " << GetParam().unavailable();
        // This needs the database that open has just made, since spec describes it only
        // afterwards.
        replays = OpenReplayStore(GetParam().spec(dir));
        Tournament tournament{0, "Cup", kNow - 3600, kNow + 86400, 77, 0};
        tourId = storage->CreateTournament(tournament);
        bob = AddAccount("bob", "Bob");
        ann = AddAccount("ann", "Ann");
    }
    // The stores are released before their folder is removed. After a skipped SetUp both pointers
    // are null, which reset accepts.
    void TearDown() override {
        replays.reset();
        storage.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    int64_t AddAccount(const std::string& name, const std::string& alias) {
        Account account;
        account.name = name;
        account.alias = alias;
        account.passwordHash = "x";
        int64_t id = 0;
        EXPECT_EQ(storage->CreateAccount(account, &id), CreateResult::kCreated);
        return id;
    }
    // An accepted game of the account, as the protocol records it.
    void SendGame(int64_t accountId, int64_t score, const std::string& log, int64_t timeSeconds = 600) {
        // The account name is a filler: the tables show the account's alias, as the check for
        // "Bob" further down proves.
        Submission submission;
        submission.tourId = tourId;
        submission.accountId = accountId;
        submission.accountName = "x";
        submission.score = score;
        submission.timeSeconds = timeSeconds;
        submission.log = log;
        submission.logDigest = LogDigest(log);
        submission.receivedUtc = kNow;
        submission.state = "OK";
        storage->RecordGame(submission, true, GameQuota{});
    }
    ReplayAdd Add(int64_t accountId, int64_t score, const std::string& data, int64_t* id = nullptr) {
        // The digest is taken from the bytes, so equal data always brings an equal digest, whoever
        // sends it. Callers that do not need the new id leave it null.
        return replays->AddReplay(tourId, accountId, score, data, LogDigest(data), kNow, id);
    }
    // Builds the verdict of a replay that played through. The store may still refuse it when the
    // score and log are not those of a sent game.
    static ReplayVerdict Played(int64_t score, const std::string& log) {
        ReplayVerdict verdict;
        verdict.state = ReplayState::kVerified;
        verdict.score = score;
        verdict.log = log;
        verdict.version = "9";
        return verdict;
    }

    std::filesystem::path dir;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<ReplayStore> replays;
    int64_t tourId = 0;
    int64_t bob = 0;
    int64_t ann = 0;
};

TEST_P(ReplayStoreTest, TakesOnlyReplaysOfSentGamesThatWouldBetterTheVerifiedBest) {
    SendGame(bob, 100, "L100/");
    EXPECT_EQ(Add(bob, 90, "r-90"), ReplayAdd::kNoGame);    // no game of that score
    EXPECT_EQ(Add(ann, 100, "r-ann"), ReplayAdd::kNoGame);  // Bob's score, not Ann's game
    int64_t id = 0;
    EXPECT_EQ(Add(bob, 100, "r-100", &id), ReplayAdd::kQueued);
    // The same bytes for the same game are recognised and not queued twice, which is why one
    // replay is pending below.
    EXPECT_EQ(Add(bob, 100, "r-100"), ReplayAdd::kResent);
    EXPECT_EQ(replays->Counts(tourId).pending, 1);

    auto claimed = replays->ClaimNext(kNow, 60);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->id, id);
    EXPECT_EQ(claimed->data, "r-100");
    EXPECT_EQ(claimed->claimedScore, 100);
    // From here Bob's verified best is 100, and the next two replays are measured against it.
    EXPECT_EQ(replays->FinishReplay(id, Played(100, "L100/"), kNow, nullptr), ReplayState::kVerified);
    SendGame(bob, 80, "L80/");
    EXPECT_EQ(Add(bob, 80, "r-80"), ReplayAdd::kSkipped);          // below the verified best
    EXPECT_EQ(Add(bob, 100, "r-100-again"), ReplayAdd::kSkipped);  // a tie changes nothing

    // A game brings a few different replays at most (each costs a verifier's run).
    SendGame(ann, 300, "A300/");
    // The bytes differ in each round; equal ones would count as resent and never reach the limit.
    for (int i = 0; i < kMaxReplaysPerGame; ++i) {
        EXPECT_EQ(Add(ann, 300, "r-300-" + std::to_string(i)), ReplayAdd::kQueued);
    }
    EXPECT_EQ(Add(ann, 300, "r-300-more"), ReplayAdd::kTooMany);

    // The verified bytes are Bob's now: Ann cannot send them for a game of hers.
    SendGame(ann, 100, "A100/");
    // Ann has no verified best yet, so her 100 is not skipped as too low. The answer rests on the
    // bytes alone, which are those verified for Bob.
    EXPECT_EQ(Add(ann, 100, "r-100"), ReplayAdd::kTaken);
}

TEST_P(ReplayStoreTest, FinishingChecksTheSentLogAndTheOwnerAndMovesTheVerifiedBest) {
    SendGame(bob, 100, "L100/", 600);
    SendGame(bob, 200, "L200/", 900);
    SendGame(ann, 150, "A150/");
    int64_t low = 0, high = 0, annsCopy = 0;
    ASSERT_EQ(Add(bob, 100, "r-100", &low), ReplayAdd::kQueued);
    ASSERT_EQ(Add(bob, 200, "r-200", &high), ReplayAdd::kQueued);
    // Ann sends Bob's replay bytes before Bob's are verified: hers plays to Bob's game.
    ASSERT_EQ(Add(ann, 150, "r-200", &annsCopy), ReplayAdd::kQueued);

    std::string reason;
    // No claim was made first: FinishReplay works on a replay that is merely queued.
    EXPECT_EQ(replays->FinishReplay(high, Played(200, "L200/"), kNow, &reason), ReplayState::kVerified);
    // Ownership is checked again at the finish, since the bytes became Bob's after Ann's copy was
    // queued. The reason given is the owner, although the played 200 also differs from the 150 she
    // claimed.
    EXPECT_EQ(replays->FinishReplay(annsCopy, Played(200, "L200/"), kNow, &reason), ReplayState::kRefused);
    EXPECT_EQ(reason, kReplayTakenReason);
    // The same score with another log: not the game sent.
    EXPECT_EQ(replays->FinishReplay(low, Played(100, "L999/"), kNow, &reason), ReplayState::kRefused);
    EXPECT_EQ(reason, kReplayNoGameReason);
    // Finished once: a second verdict does not change it.
    EXPECT_EQ(replays->FinishReplay(low, Played(100, "L100/"), kNow, &reason), ReplayState::kRefused);

    auto table = replays->TopVerified(tourId, 10);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].alias, "Bob");
    EXPECT_EQ(table[0].score, 200);
    EXPECT_EQ(table[0].timeSeconds, 900);  // the sent game's time
    EXPECT_EQ(replays->CountVerifiedPlayers(tourId), 1);
    EXPECT_EQ(replays->VerifiedReplay(tourId, bob, 200), "r-200");
    // The game of 100 was sent, but its replay was refused, so there are no bytes to give out.
    EXPECT_FALSE(replays->VerifiedReplay(tourId, bob, 100));
    // Tournament 0 asks for the counts over all tournaments. The two refused are Ann's copy and
    // the one with the wrong log.
    ReplayCounts counts = replays->Counts(0);
    EXPECT_EQ(counts.verified, 1);
    EXPECT_EQ(counts.refused, 2);
    EXPECT_EQ(counts.pending, 0);
    auto games = replays->VerifiedOfAccount(bob);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].first, tourId);
}

TEST_P(ReplayStoreTest, AClaimLapsesWithItsLeaseAndIsGivenBack) {
    SendGame(bob, 100, "L100/");
    SendGame(ann, 50, "A50/");
    int64_t first = 0, second = 0;
    ASSERT_EQ(Add(bob, 100, "r-b", &first), ReplayAdd::kQueued);
    ASSERT_EQ(Add(ann, 50, "r-a", &second), ReplayAdd::kQueued);
    // Claims come in the order the replays were added.
    EXPECT_EQ(replays->ClaimNext(kNow, 60)->id, first);
    EXPECT_EQ(replays->ClaimNext(kNow, 60)->id, second);
    // Both leases run from kNow for 60 s, so one second before their end nothing can be claimed.
    EXPECT_FALSE(replays->ClaimNext(kNow + 59, 60));  // both held
    // The process holding the first died: after its lease it is taken again, from another store.
    std::unique_ptr<ReplayStore> restarted = OpenReplayStore(GetParam().spec(dir));
    // A lease ends at exactly kNow + 60. The claim is found by a store that did not make it, so
    // claims live in the database and survive the process that held them.
    EXPECT_EQ(restarted->ClaimNext(kNow + 60, 60)->id, first);
    restarted->ReleaseClaim(second);
    // The first replay is held again until kNow + 120, which leaves the released one as the next
    // to claim.
    EXPECT_EQ(restarted->ClaimNext(kNow + 61, 60)->id, second);
    ReplayVerdict unverifiable;
    unverifiable.state = ReplayState::kUnverifiable;
    unverifiable.reason = "another version";
    EXPECT_EQ(restarted->FinishReplay(second, unverifiable, kNow, nullptr), ReplayState::kUnverifiable);
    EXPECT_EQ(replays->Counts(tourId).unverifiable, 1);
    // The list starts with the latest replay, here Ann's, and keeps the reason from the verdict.
    EXPECT_EQ(replays->ListReplays(tourId, 10)[0].reason, "another version");
}

TEST_P(ReplayStoreTest, StoresSharingTheDatabaseClaimEachReplayOnce) {
    constexpr int kReplays = 40;
    for (int i = 0; i < kReplays; ++i) {
        // Every replay has its own account and game, so neither the limit per game nor a verified
        // best gets in the way.
        int64_t account = AddAccount("p" + std::to_string(i), "P" + std::to_string(i));
        SendGame(account, 10 + i, "P" + std::to_string(i) + "/");
        ASSERT_EQ(Add(account, 10 + i, "r" + std::to_string(i)), ReplayAdd::kQueued);
    }
    std::vector<std::unique_ptr<ReplayStore>> stores;
    // All stores exist before the first thread starts, because the threads hold references into
    // this vector.
    for (int i = 0; i < 4; ++i) stores.push_back(OpenReplayStore(GetParam().spec(dir)));
    std::mutex mutex;
    // A multiset keeps duplicates, so a replay claimed twice would show up in the size.
    std::multiset<int64_t> claimed;
    std::vector<std::thread> threads;
    for (auto& store : stores) {
        threads.emplace_back([&store, &mutex, &claimed] {
            // The time stands still at kNow, so no lease of 600 s lapses and each thread stops
            // once nothing is left to claim. The lock covers the insert alone, which lets the
            // claims themselves race.
            while (auto replay = store->ClaimNext(kNow, 600)) {
                std::lock_guard<std::mutex> lock(mutex);
                claimed.insert(replay->id);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(claimed.size(), static_cast<size_t>(kReplays));
    // 40 claims with 40 different ids mean that none was lost and none handed out twice.
    EXPECT_EQ(std::set<int64_t>(claimed.begin(), claimed.end()).size(), static_cast<size_t>(kReplays));
}

TEST_P(ReplayStoreTest, ATournamentsModeIsItsOwnElseItsSeriesElseOff) {
    Tournament single = *storage->FindTournament(tourId);
    EXPECT_EQ(replays->ModeOf(single), ReplayMode::kOff);  // as every tournament made before
    replays->SetTournamentMode(tourId, ReplayMode::kPreferred);
    EXPECT_EQ(replays->ModeOf(single), ReplayMode::kPreferred);
    replays->SetTournamentMode(tourId, ReplayMode::kRequired);
    EXPECT_EQ(replays->ModeOf(single), ReplayMode::kRequired);

    Series series{0, "Daily", 86400, 86400, true};
    int64_t seriesId = 0;
    int64_t first = storage->CreateSeries(series, kNow - 100, 5, &seriesId);
    replays->SetSeriesMode(seriesId, ReplayMode::kRequired);
    // At least one further tournament has to be made, or the loop would not show that later ones
    // take the series' mode.
    ASSERT_GE(storage->AdvanceSeries(kNow, kNow + 7 * 86400, [] { return 9u; }), 1);
    for (const Tournament& tournament : storage->ListAllTournaments()) {
        if (tournament.seriesId == seriesId) {
            EXPECT_EQ(replays->ModeOf(tournament), ReplayMode::kRequired);
        }
    }
    // Off set on the tournament itself wins over the series' required mode, so "off" and "not set"
    // must stay distinct in the store.
    replays->SetTournamentMode(first, ReplayMode::kOff);
    EXPECT_EQ(replays->ModeOf(*storage->FindTournament(first)), ReplayMode::kOff);
}

INSTANTIATE_TEST_SUITE_P(Engines, ReplayStoreTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
