// Storage: RecordGame's quota and log claims, and the pruning of refused games, for every engine.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/storage/SqliteDb.h"
#include "server/storage/SqliteSchema.h"
#include "server/storage/SqliteStorage.h"
#include "server/storage/Storage.h"
#include "tests/server/support/StorageEngines.h"

namespace {

constexpr int64_t kNow = 1796126400;  // a multiple of the hour: a window starts here
constexpr int64_t kDay = 86400;

class GameQuotaTest : public ::testing::TestWithParam<StorageEngine> {
protected:
    void SetUp() override {
        dir = MakeTempDir("quota");
        db = GetParam().open(dir);
        if (!db) GTEST_SKIP() << GetParam().name << " cannot run here: " << GetParam().unavailable();
        Tournament tournament{0, "cup", kNow - kDay, kNow + 7 * kDay, 1, 0};
        tour = db->CreateTournament(tournament);
        ann = User("ann");
        bob = User("bob");
    }
    void TearDown() override {
        db.reset();
        std::filesystem::remove_all(dir);
    }
    int64_t User(const std::string& name) {
        Account account;
        account.name = name;
        account.alias = name + "!";
        account.passwordHash = "$argon2id$fake";
        int64_t id = 0;
        EXPECT_EQ(db->CreateAccount(account, &id), CreateResult::kCreated);
        return id;
    }
    // A game of `user` with log "L<n>/" (its digest "d<n>"), received `at` seconds after kNow.
    Submission Game(int64_t user, int n, int64_t score, int64_t at = 0, const char* state = "OK") {
        Submission game;
        game.tourId = tour;
        game.accountId = user;
        game.accountName = "n";
        game.score = score;
        game.timeSeconds = 60;
        game.log = "L" + std::to_string(n) + "/";
        game.logDigest = "d" + std::to_string(n);
        game.receivedUtc = kNow + at;
        game.state = state;
        if (game.state != "OK") game.reason = "refused " + std::to_string(n);
        return game;
    }
    GameRecord Record(Submission game, bool accept, Submission* out = nullptr) {
        GameRecord outcome = db->RecordGame(game, accept, quota);
        if (out) *out = game;
        return outcome;
    }

    std::filesystem::path dir;
    std::unique_ptr<Storage> db;
    GameQuota quota{3600, 6, 3};
    int64_t tour = 0, ann = 0, bob = 0;
};

TEST_P(GameQuotaTest, RefusedGamesBeyondTheQuotaAreCountedWithTheLastOnesDigest) {
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(Record(Game(ann, n, 10, n, "GAME_INVALID"), false),
                  n < 3 ? GameRecord::kKept : GameRecord::kCounted)
            << n;
    }
    EXPECT_EQ(db->CountSubmissions(tour), 3);
    auto tallies = db->ListSubmissionTallies(10);
    ASSERT_EQ(tallies.size(), 1u);
    EXPECT_EQ(tallies[0].accountId, ann);
    EXPECT_EQ(tallies[0].windowUtc, kNow);
    EXPECT_EQ(tallies[0].games, 5);
    EXPECT_EQ(tallies[0].logBytes, 5 * 3);
    EXPECT_EQ(tallies[0].lastDigest, "d7");
    EXPECT_EQ(tallies[0].lastState, "GAME_INVALID");
    EXPECT_EQ(tallies[0].lastReason, "refused 7");
    EXPECT_EQ(tallies[0].lastUtc, kNow + 7);
    // Another account has a quota of its own, and the next window starts afresh.
    EXPECT_EQ(Record(Game(bob, 20, 10, 0, "EXPIRED"), false), GameRecord::kKept);
    EXPECT_EQ(Record(Game(ann, 21, 10, 3600, "EXPIRED"), false), GameRecord::kKept);
    // Accepted games are still kept while the window's refused ones are only counted.
    Submission stored;
    EXPECT_EQ(Record(Game(ann, 22, 500, 10), true, &stored), GameRecord::kKept);
    EXPECT_TRUE(stored.kept);
    EXPECT_EQ(db->BestGame(tour, ann)->score, 500);
}

TEST_P(GameQuotaTest, TheSameGameSentAgainIsAnsweredAsTheFirstWithoutASecondRow) {
    Submission first, again;
    ASSERT_EQ(Record(Game(ann, 1, 500), true, &first), GameRecord::kKept);
    ASSERT_TRUE(first.kept);
    // A later, lower game was not kept; its repeat is not kept either, though the log is new.
    Submission lower, lowerAgain;
    ASSERT_EQ(Record(Game(ann, 2, 100, 5), true, &lower), GameRecord::kKept);
    ASSERT_FALSE(lower.kept);
    struct Case {
        Submission game;
        const Submission* answered;
    };
    for (const Case& c : {Case{Game(ann, 1, 500, 30), &first}, Case{Game(ann, 2, 100, 40), &lower},
                          Case{Game(ann, 1, 500, 50), &first}}) {
        EXPECT_EQ(Record(c.game, true, &again), GameRecord::kRepeated);
        EXPECT_EQ(again.state, "OK");
        EXPECT_EQ(again.kept, c.answered->kept);
        EXPECT_EQ(again.id, c.answered->id);
    }
    EXPECT_EQ(db->CountSubmissions(tour), 2);
    EXPECT_EQ(db->BestGame(tour, ann)->score, 500);
    // The same log with another time is not the same game: only counted, not kept.
    Submission moved = Game(ann, 1, 500);
    moved.timeSeconds = 61;
    EXPECT_EQ(Record(moved, true, &again), GameRecord::kResent);
    EXPECT_FALSE(again.kept);
    EXPECT_EQ(db->CountSubmissions(tour), 2);
}

TEST_P(GameQuotaTest, AnAcceptedLogBelongsToTheFirstAccountThatSentIt) {
    Submission stored;
    EXPECT_EQ(Record(Game(ann, 1, 500), true, &stored), GameRecord::kKept);
    EXPECT_TRUE(stored.kept);
    // Bob's copy is refused and recorded as such; he has no game in the table.
    EXPECT_EQ(Record(Game(bob, 1, 900), true, &stored), GameRecord::kLogTaken);
    EXPECT_EQ(stored.state, kLogTakenState);
    EXPECT_EQ(stored.reason, kLogTakenReason);
    EXPECT_FALSE(stored.kept);
    EXPECT_FALSE(db->BestGame(tour, bob));
    EXPECT_EQ(db->ListSubmissions(tour, 1).at(0).state, kLogTakenState);
    EXPECT_EQ(db->ListSubmissions(tour, 1).at(0).accountId, bob);
    // Ann sending it again, even with another score, is only counted: her best stays.
    EXPECT_EQ(Record(Game(ann, 1, 5000), true, &stored), GameRecord::kResent);
    EXPECT_EQ(stored.state, "OK");
    EXPECT_FALSE(stored.kept);
    EXPECT_EQ(stored.id, 0);
    EXPECT_EQ(db->BestGame(tour, ann)->score, 500);
    EXPECT_EQ(db->CountSubmissions(tour), 2);
    // A refused game claims nothing: Bob may send a log Ann's refused game had.
    EXPECT_EQ(Record(Game(ann, 2, 10, 0, "GAME_INVALID"), false), GameRecord::kKept);
    EXPECT_EQ(Record(Game(bob, 2, 700), true, &stored), GameRecord::kKept);
    EXPECT_EQ(db->BestGame(tour, bob)->score, 700);
}

TEST_P(GameQuotaTest, AcceptedGamesBeyondTheQuotaAreRefusedAndCounted) {
    for (int n = 0; n < 6; ++n) EXPECT_EQ(Record(Game(ann, n, 100 + n, n), true), GameRecord::kKept) << n;
    Submission stored;
    EXPECT_EQ(Record(Game(ann, 6, 9999, 6), true, &stored), GameRecord::kOverQuota);
    EXPECT_EQ(stored.state, kOverQuotaState);
    EXPECT_EQ(db->BestGame(tour, ann)->score, 105);
    EXPECT_EQ(db->CountSubmissions(tour), 6);
    EXPECT_EQ(db->ListSubmissionTallies(10).at(0).lastState, kOverQuotaState);
    // The log was not claimed, and refusals past the quota are counted too.
    EXPECT_EQ(Record(Game(bob, 6, 800), true), GameRecord::kKept);
    EXPECT_EQ(Record(Game(ann, 7, 1, 7, "GAME_INVALID"), false), GameRecord::kCounted);
    // The next hour the game is taken.
    EXPECT_EQ(Record(Game(ann, 8, 9999, 3600), true), GameRecord::kKept);
    EXPECT_EQ(db->BestGame(tour, ann)->score, 9999);
}

TEST_P(GameQuotaTest, GamesOfOneAccountFromManyThreadsStayWithinTheQuota) {
    std::vector<std::thread> threads;
    std::atomic<int> kept{0}, failed{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int g = 0; g < 10; ++g) {
                Submission game = Game(ann, t * 100 + g, 1, 0, "GAME_INVALID");
                try {
                    if (db->RecordGame(game, false, quota) == GameRecord::kKept) kept++;
                } catch (const StorageError&) {
                    failed++;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(kept.load(), 3);
    EXPECT_EQ(db->CountSubmissions(tour), 3);
    EXPECT_EQ(db->ListSubmissionTallies(10).at(0).games, 80 - 3);
}

TEST_P(GameQuotaTest, PruningTakesOldRefusedGamesAndTalliesButNoAcceptedGame) {
    ASSERT_EQ(Record(Game(ann, 1, 500, -10 * kDay), true), GameRecord::kKept);
    for (int n = 2; n < 8; ++n) Record(Game(ann, n, 1, -10 * kDay, "GAME_INVALID"), false);
    ASSERT_EQ(Record(Game(bob, 9, 1, 0, "EXPIRED"), false), GameRecord::kKept);
    ASSERT_EQ(db->CountSubmissions(tour), 5);
    ASSERT_EQ(db->ListSubmissionTallies(10).size(), 1u);
    // Three refused games and one tally are older than the cut.
    EXPECT_EQ(db->PruneRefused(kNow - kDay), 4);
    EXPECT_EQ(db->CountSubmissions(tour), 2);
    EXPECT_TRUE(db->ListSubmissionTallies(10).empty());
    EXPECT_EQ(db->BestGame(tour, ann)->score, 500);
    EXPECT_EQ(db->PruneRefused(kNow - kDay), 0);
    // The pruned games' logs were never claimed; the accepted one's still is.
    EXPECT_EQ(Record(Game(bob, 1, 900), true), GameRecord::kLogTaken);
}

INSTANTIATE_TEST_SUITE_P(Engines, GameQuotaTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

// A database made before the quotas keeps its games and takes quotas after the migration.
TEST(SqliteGameQuotaTest, AVersionOneDatabaseKeepsItsGamesAcrossTheMigration) {
    auto dir = MakeTempDir("quota-migrate");
    std::string path = (dir / "db").string();
    {
        SqliteStorage storage(path);
        Tournament tournament{0, "cup", kNow - kDay, kNow + kDay, 1, 0};
        int64_t tour = storage.CreateTournament(tournament);
        Account account{0, "ann", "Ann", "$argon2id$fake", false, kNow};
        int64_t ann = 0;
        storage.CreateAccount(account, &ann);
        Submission game;
        game.tourId = tour;
        game.accountId = ann;
        game.accountName = "ann";
        game.score = 321;
        game.log = "A1/";
        game.receivedUtc = kNow;
        game.state = "OK";
        storage.RecordSubmission(game, true);
    }
    {
        // Back to the version before the quotas: what their migration and the later ones added is
        // taken away again.
        SqliteDb db(path);
        db.Exec(
            "DROP TABLE log_owner; DROP TABLE submission_tally; DROP INDEX submission_account; "
            "DROP INDEX submission_refused; ALTER TABLE submission DROP COLUMN log_digest; "
            "DROP TABLE login_address; DROP INDEX login_failure_attempt; "
            "ALTER TABLE login_failure DROP COLUMN attempt; "
            "DROP TABLE replay; DROP TABLE replay_owner; DROP TABLE verified_best; "
            "DROP TABLE tour_replay_mode; DROP TABLE series_replay_mode; "
            "DROP TRIGGER submission_counted; DROP TRIGGER submission_uncounted; "
            "DROP TRIGGER best_game_counted; DROP TRIGGER best_game_uncounted; "
            "DROP TABLE tour_game_count; DROP TABLE tour_player_count; "
            "DROP TRIGGER tournament_version_insert; DROP TRIGGER tournament_version_update; "
            "DROP TRIGGER tournament_version_delete; DROP TABLE tournament_version; "
            "DELETE FROM schema_version WHERE version > 2");
    }
    SqliteStorage storage(path);
    EXPECT_EQ(storage.SchemaVersion(), kSqliteSchemaVersion);
    ASSERT_EQ(storage.ListSubmissions(0, 10).size(), 1u);
    EXPECT_EQ(storage.TopGames(1, 10).at(0).score, 321);
    // The migration to the kept counts counted what was there.
    EXPECT_EQ(storage.CountSubmissions(1), 1);
    EXPECT_EQ(storage.CountPlayers(1), 1);
    Submission next = storage.ListSubmissions(0, 1).at(0);
    next.logDigest = "d";
    next.receivedUtc = kNow + 1;
    EXPECT_EQ(storage.RecordGame(next, true, GameQuota{}), GameRecord::kKept);
    EXPECT_EQ(storage.CountSubmissions(0), 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
