// The counted table over each engine where the pages read it from a key, the overview's
// standings and a player's pages: a tournament that requires replays counts verified games only,
// one that takes none counts every accepted best.
#include <gtest/gtest.h>

#include "server/protocol/LogDigest.h"
#include "server/storage/Storage.h"
#include "server/verify/CountedTable.h"
#include "server/verify/ReplayStore.h"
#include "server/verify/ReplayStoreFactory.h"
#include "tests/server/support/StorageEngines.h"

namespace {

// Checks which games a CountedTable lets count, using accounts, games and replays written through
// the storage and replay store of the engine under test. The fixture opens a new database, points
// both stores at it and builds the table over them. Play records a game and, when asked, takes its
// replay from the queue's entry to a verified verdict. The tests then read the results back by
// key, as standings of several tournaments and as one player's pages. Times are offsets from kNow,
// so the day of the run does not matter.
constexpr int64_t kNow = 1796126400;

class CountedTableTest : public ::testing::TestWithParam<StorageEngine> {
protected:
    void SetUp() override {
        dir = MakeTempDir("counted");
        storage = GetParam().open(dir);
        // A null storage ends SetUp here, before the replay store asks for a database that was not
        // made.
        if (!storage) GTEST_SKIP() << GetParam().name << " cannot run here: " << GetParam().unavailable();
        // The spec names the database that open made for this folder, so open has to come first.
        // Both stores then work on the same data.
        replays = OpenReplayStore(GetParam().spec(dir));
        table = std::make_unique<CountedTable>(*storage, replays.get());
        for (const char* name : {"ann", "bob", "cy", "dee", "eve"}) accounts.push_back(AddAccount(name));
    }
    // This runs after a skip too, when the pointers are still null and reset does nothing. The
    // table was built over both stores, so it goes before them, and the folder goes last.
    void TearDown() override {
        table.reset();
        replays.reset();
        storage.reset();
        // With an error_code, remove_all reports a failure instead of throwing, so a leftover file
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    int64_t AddAccount(const std::string& name) {
        Account account;
        account.name = name;
        account.alias = name;
        account.passwordHash = "x";
        int64_t id = 0;
        EXPECT_EQ(storage->CreateAccount(account, &id), CreateResult::kCreated);
        return id;
    }
    Tournament AddTournament(ReplayMode mode, int64_t start) {
        Tournament tournament{0, "Cup " + std::to_string(start), start, kNow + 86400, 77, 0};
        // The id is 0 until the storage assigns one. The returned copy carries the assigned id,
        // which SetTournamentMode and Play need.
        tournament.id = storage->CreateTournament(tournament);
        replays->SetTournamentMode(tournament.id, mode);
        return tournament;
    }
    // An accepted game of the account; with `verify`, its replay verified as well.
    void Play(const Tournament& tournament, int64_t accountId, int64_t score, int64_t timeSeconds,
              bool verify) {
        // Account id and score keep the logs apart: account 1 with 300 points sends "L1.300/". Two
        // players with equal scores thus send different games and, below, different replay bytes.
        std::string log = "L" + std::to_string(accountId) + "." + std::to_string(score) + "/";
        Submission submission;
        submission.tourId = tournament.id;
        submission.accountId = accountId;
        submission.accountName = "x";
        submission.score = score;
        submission.timeSeconds = timeSeconds;
        submission.log = log;
        submission.logDigest = LogDigest(log);
        submission.receivedUtc = kNow;
        submission.state = "OK";
        // A failed ASSERT leaves Play only; the calling test is marked as failed but runs on.
        ASSERT_EQ(storage->RecordGame(submission, true, GameQuota{}), GameRecord::kKept);
        if (!verify) return;
        std::string data = "r-" + log;
        int64_t id = 0;
        ASSERT_EQ(replays->AddReplay(tournament.id, accountId, score, data, LogDigest(data), kNow, &id),
                  ReplayAdd::kQueued);
        ReplayVerdict verdict;
        verdict.state = ReplayState::kVerified;
        verdict.score = score;
        // Score and log repeat the game just sent, because FinishReplay refuses a verdict whose
        // log is not that of the sent game.
        verdict.log = log;
        std::string reason;
        ASSERT_EQ(replays->FinishReplay(id, verdict, kNow, &reason), ReplayState::kVerified) << reason;
    }
    static std::vector<std::string> Aliases(const std::vector<CountedEntry>& rows) {
        std::vector<std::string> aliases;
        for (const CountedEntry& row : rows) aliases.push_back(row.entry.alias);
        return aliases;
    }

    std::filesystem::path dir;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<ReplayStore> replays;
    std::unique_ptr<CountedTable> table;
    std::vector<int64_t> accounts;  // ann, bob, cy, dee, eve
};

TEST_P(CountedTableTest, ARequiredTableReadFromAKeyHasTheVerifiedGamesOnlyInTheTablesOrder) {
    Tournament cup = AddTournament(ReplayMode::kRequired, kNow - 3600);
    // Ties on score and time (one arrival second): the replay's id decides, in the order verified.
    Play(cup, accounts[0], 300, 600, true);
    Play(cup, accounts[1], 500, 900, false);  // the best accepted, never verified
    Play(cup, accounts[2], 300, 600, true);
    Play(cup, accounts[3], 300, 500, true);
    Play(cup, accounts[4], 100, 600, true);
    // Higher scores come first, then shorter times: dee's 300 in 500 s leads ann's and cy's 300 in
    // 600 s, and eve's 100 closes. Bob's 500 is missing for want of a verified replay.
    std::vector<CountedEntry> top = table->Top(cup, 10);
    ASSERT_EQ(Aliases(top), (std::vector<std::string>{"dee", "ann", "cy", "eve"}));
    for (size_t i = 0; i < top.size(); ++i) {
        EXPECT_TRUE(top[i].verified);
        // The row whose key is given is left out itself, so the last row, eve, has an empty list
        // after it.
        std::vector<CountedEntry> after = table->TopAfter(cup, KeyOf(top[i].entry), 10);
        EXPECT_EQ(Aliases(after), Aliases({top.begin() + static_cast<std::ptrdiff_t>(i) + 1, top.end()}))
            << i;
        std::vector<CountedEntry> before = table->TopBefore(cup, KeyOf(top[i].entry), 2);
        // TopBefore gives the nearest rows, still in table order, not the table's first ones. With
        // a limit of 2, eve at index 3 gets rows 1 and 2 (ann, cy), while dee at index 0 gets
        // none.
        size_t from = i < 2 ? 0 : i - 2;
        EXPECT_EQ(Aliases(before), Aliases({top.begin() + static_cast<std::ptrdiff_t>(from),
                                            top.begin() + static_cast<std::ptrdiff_t>(i)}))
            << i;
    }
    EXPECT_EQ(table->Players(cup), 4);
}

TEST_P(CountedTableTest, StandingsCountEachTournamentByItsModeInTheOrderAsked) {
    Tournament open = AddTournament(ReplayMode::kOff, kNow - 7200);
    Tournament strict = AddTournament(ReplayMode::kRequired, kNow - 3600);
    Tournament empty = AddTournament(ReplayMode::kRequired, kNow - 1800);
    Play(open, accounts[0], 200, 600, false);
    Play(open, accounts[1], 400, 600, false);
    Play(strict, accounts[0], 250, 600, true);
    Play(strict, accounts[1], 900, 600, false);
    Play(empty, accounts[2], 700, 600, false);
    // The argument order differs from the order of creation, so results sorted by id or start
    // would fail the checks below.
    std::vector<Standing> standings = table->Standings({strict, open, empty});
    ASSERT_EQ(standings.size(), 3u);
    // Bob's unverified 900 neither counts as a player nor hides ann's verified 250.
    EXPECT_EQ(standings[0].players, 1);
    ASSERT_TRUE(standings[0].best);
    EXPECT_EQ(standings[0].best->alias, "ann");
    EXPECT_EQ(standings[1].players, 2);
    ASSERT_TRUE(standings[1].best);
    EXPECT_EQ(standings[1].best->score, 400);
    // Its one game is unverified, so the tournament still gets an entry, with no players and no
    // best.
    EXPECT_EQ(standings[2].players, 0);
    EXPECT_FALSE(standings[2].best);
}

TEST_P(CountedTableTest, APlayersPagesLeaveOutTheUnverifiedGamesOfRequiredTablesAndGoOnFromTheLastRead) {
    Tournament oldest = AddTournament(ReplayMode::kOff, kNow - 9000);
    Tournament strict = AddTournament(ReplayMode::kRequired, kNow - 8000);
    Tournament kind = AddTournament(ReplayMode::kPreferred, kNow - 7000);
    Tournament newest = AddTournament(ReplayMode::kRequired, kNow - 6000);
    int64_t ann = accounts[0];
    Play(oldest, ann, 100, 600, false);
    Play(strict, ann, 200, 600, false);
    Play(kind, ann, 300, 600, true);
    Play(newest, ann, 400, 600, true);

    CountedTable::AccountPage all = table->OfAccount(ann, std::nullopt, 10);
    EXPECT_FALSE(all.older);
    // Four tournaments were played but strict is left out: it requires a replay and ann's game
    // there has none. The rest come newest first.
    ASSERT_EQ(all.games.size(), 3u);
    EXPECT_EQ(all.games[0].first.id, newest.id);
    EXPECT_TRUE(all.games[0].second.verified);
    EXPECT_EQ(all.games[1].first.id, kind.id);
    EXPECT_TRUE(all.games[1].second.verified);
    EXPECT_EQ(all.games[2].first.id, oldest.id);
    EXPECT_FALSE(all.games[2].second.verified);

    // Two tournaments a page: the second page's only tournament counts nothing, yet the page
    // goes on from it.
    CountedTable::AccountPage first = table->OfAccount(ann, std::nullopt, 2);
    ASSERT_TRUE(first.older);
    EXPECT_EQ(first.older->id, kind.id);
    // The limit counts tournaments read, not games returned. This page reads strict alone and
    // comes back empty, so a caller has to go by older, not by an empty list, to know whether more
    // follows.
    CountedTable::AccountPage second = table->OfAccount(ann, first.older, 1);
    EXPECT_TRUE(second.games.empty());
    ASSERT_TRUE(second.older);
    EXPECT_EQ(second.older->id, strict.id);
    CountedTable::AccountPage last = table->OfAccount(ann, second.older, 1);
    ASSERT_EQ(last.games.size(), 1u);
    EXPECT_EQ(last.games[0].first.id, oldest.id);
    // The page is full with its one tournament, yet older is empty because nothing lies beyond it.
    EXPECT_FALSE(last.older);
}

INSTANTIATE_TEST_SUITE_P(Engines, CountedTableTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
