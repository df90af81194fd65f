// Storage: the interface's rules, for every engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "server/storage/SqliteDb.h"
#include "server/storage/SqliteSchema.h"
#include "server/storage/SqliteStorage.h"
#include "server/storage/Storage.h"
#include "tests/server/support/StorageEngines.h"

namespace {

constexpr int64_t kNow = 1796126400;
constexpr int64_t kDay = 86400;

class StorageTest : public ::testing::TestWithParam<StorageEngine> {
protected:
    void SetUp() override {
        dir = MakeTempDir("storage");
        db = GetParam().open(dir);
        if (!db) GTEST_SKIP() << GetParam().name << " cannot run here: " << GetParam().unavailable();
    }
    void TearDown() override {
        db.reset();
        std::filesystem::remove_all(dir);
    }
    int64_t User(const std::string& name, const std::string& alias) {
        Account account;
        account.name = name;
        account.alias = alias;
        account.passwordHash = "$argon2id$fake";
        int64_t id = 0;
        EXPECT_EQ(db->CreateAccount(account, &id), CreateResult::kCreated);
        return id;
    }
    int64_t Tour(int64_t start, int64_t seconds) {
        Tournament tournament;
        tournament.title = "t";
        tournament.startUtc = start;
        tournament.endUtc = start + seconds;
        return db->CreateTournament(tournament);
    }
    Submission Game(int64_t tour, int64_t user, int64_t score, int64_t time) {
        Submission submission;
        submission.tourId = tour;
        submission.accountId = user;
        submission.accountName = "n";
        submission.score = score;
        submission.timeSeconds = time;
        submission.log = "A1/";
        submission.receivedUtc = kNow;
        submission.state = "OK";
        return submission;
    }
    std::filesystem::path dir;
    std::unique_ptr<Storage> db;
};

TEST_P(StorageTest, SchemaIsAtTheCurrentVersionAndSurvivesReopening) {
    EXPECT_EQ(db->SchemaVersion(), kSqliteSchemaVersion);
    User("bob", "Bob");
    db = GetParam().open(dir);
    EXPECT_EQ(db->SchemaVersion(), kSqliteSchemaVersion);
    EXPECT_TRUE(db->FindAccountByName("bob"));
}

TEST_P(StorageTest, NamesAndAliasesAreUniqueWithoutAsciiCase) {
    User("bob", "Bob");
    Account account;
    account.name = "BOB";
    account.passwordHash = "x";
    EXPECT_EQ(db->CreateAccount(account, nullptr), CreateResult::kNameTaken);
    account.name = "robert";
    account.alias = "bOb";
    EXPECT_EQ(db->CreateAccount(account, nullptr), CreateResult::kAliasTaken);
    account.alias = "";
    EXPECT_EQ(db->CreateAccount(account, nullptr), CreateResult::kCreated);
    account.name = "robin";  // a second account without an alias
    EXPECT_EQ(db->CreateAccount(account, nullptr), CreateResult::kCreated);
    auto robert = db->FindAccountByName("Robert");
    ASSERT_TRUE(robert);
    EXPECT_EQ(robert->alias, "");
    EXPECT_EQ(db->SetAlias(robert->id, "BOB"), UpdateResult::kAliasTaken);
    EXPECT_EQ(db->SetAlias(robert->id, "Rob"), UpdateResult::kUpdated);
    EXPECT_EQ(db->FindAccountByAlias("rob")->name, "robert");
    EXPECT_EQ(db->SetAlias(robert->id, ""), UpdateResult::kUpdated);
    EXPECT_FALSE(db->FindAccountByAlias("Rob"));
    EXPECT_EQ(db->SetAlias(9999, "X"), UpdateResult::kNotFound);
    // Non-ASCII letters are not folded.
    User("\xC3\xA4rger", "\xC3\x84rger");
    EXPECT_TRUE(db->FindAccountByName("\xC3\xA4rger"));
    EXPECT_FALSE(db->FindAccountByName("\xC3\x84rger"));
    EXPECT_EQ(db->ListAccounts().size(), 4u);
}

TEST_P(StorageTest, AliasesThatLookAlikeCannotBothBeGiven) {
    int64_t bob = User("bob", "Bob Smith");
    User("anna", "\xC3\x84nna");  // Änna
    int64_t robert = User("robert", "");
    struct Case {
        const char* alias;
        bool taken;
    } cases[] = {
        {"BOB SMITH", true},
        {"B\xC2\xAD"
         "ob Smith",
         true},                           // soft hyphen
        {"Bob\xC2\xA0Smith", true},       // no-break space
        {"Bob  Smith", true},             // two spaces show as one
        {"Bob Smith\xE2\x80\x8B", true},  // zero-width space
        {"\xE2\x80\x8E"
         "Bob Smith",
         true},                          // left-to-right mark
        {"Bob\xE2\x80\xAFSmith", true},  // narrow no-break space
        {"\xC3\xA4NNA", true},           // Latin-1 letters fold too: äNNA
        {"Bob Smyth", false},
        {"BobSmith", false},
        {"Anna", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db->SetAlias(robert, c.alias) == UpdateResult::kAliasTaken, c.taken) << c.alias;
        db->SetAlias(robert, "");
        Account account;
        account.name = std::string("new ") + c.alias;
        account.alias = c.alias;
        account.passwordHash = "x";
        CreateResult created = db->CreateAccount(account, nullptr);
        EXPECT_EQ(created == CreateResult::kAliasTaken, c.taken) << c.alias;
        if (created == CreateResult::kCreated) {
            db->DeleteAccount(db->FindAccountByName(account.name)->id);
        }
    }
    // An account may change the look of its own alias.
    EXPECT_EQ(db->SetAlias(bob, "BOB SMITH"), UpdateResult::kUpdated);
    EXPECT_EQ(db->FindAccountByAlias("bob smith")->id, bob);
}

TEST_P(StorageTest, BestGamePerPlayerKeepsTheHigherAndTheEarlierOfATie) {
    int64_t tour = Tour(kNow, kDay);
    int64_t bob = User("bob", "Bob");
    int64_t ann = User("ann", "Ann");
    auto submit = [&](int64_t user, int64_t score, int64_t time) {
        Submission game = Game(tour, user, score, time);
        db->RecordSubmission(game, true);
        return game.kept;
    };
    EXPECT_TRUE(submit(bob, 100, 10));
    EXPECT_FALSE(submit(bob, 100, 20));
    EXPECT_FALSE(submit(bob, 50, 30));
    EXPECT_TRUE(submit(bob, 4294967295, 40));  // the largest score the game has
    EXPECT_TRUE(submit(ann, 100, 5));
    Submission refused = Game(tour, ann, 999999, 6);
    refused.state = "GAME_INVALID";
    refused.reason = "because";
    db->RecordSubmission(refused, false);
    EXPECT_FALSE(refused.kept);
    auto table = db->TopGames(tour, 10);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].alias, "Bob");
    EXPECT_EQ(table[0].score, 4294967295);
    EXPECT_EQ(table[0].timeSeconds, 40);
    EXPECT_EQ(table[1].score, 100);
    EXPECT_EQ(db->BestGame(tour, ann)->timeSeconds, 5);
    EXPECT_EQ(db->CountSubmissions(tour), 6);
    auto submissions = db->ListSubmissions(tour, 10);
    EXPECT_EQ(submissions.front().reason, "because");
    EXPECT_EQ(db->GamesOfAccount(bob).size(), 1u);
    // Deleting an account takes its games off the tables; the submissions stay for the admin.
    EXPECT_EQ(db->DeleteAccount(bob), UpdateResult::kUpdated);
    EXPECT_EQ(db->TopGames(tour, 10).size(), 1u);
    EXPECT_EQ(db->CountSubmissions(tour), 6);
}

TEST_P(StorageTest, TablesLeaveOutPlayersWithoutAlias) {
    int64_t tour = Tour(kNow, kDay);
    int64_t hidden = User("hidden", "");
    Submission game = Game(tour, hidden, 10, 1);
    db->RecordSubmission(game, true);
    EXPECT_TRUE(db->TopGames(tour, 10).empty());
    EXPECT_EQ(db->CountPlayers(tour), 1);
}

// Pages read from a key, forwards and backwards, give the table TopGames gives, across ties of
// score, of score and time, and of score, time and arrival.
TEST_P(StorageTest, PagesFromAKeyWalkTheWholeTableInItsOrderAcrossTies) {
    int64_t tour = Tour(kNow, kDay);
    struct Best {
        int64_t score, time, receivedLater;
    };
    const Best bests[] = {{500, 9, 0}, {300, 7, 0}, {300, 7, 0}, {300, 7, 1}, {300, 5, 0}, {300, 8, 2},
                          {200, 1, 0}, {900, 3, 0}, {300, 7, 0}, {0, 0, 0},   {200, 1, 0}};
    int n = 0;
    for (const Best& best : bests) {
        std::string name = "p" + std::to_string(n++);
        Submission game = Game(tour, User(name, "A" + name), best.score, best.time);
        game.receivedUtc += best.receivedLater;
        db->RecordSubmission(game, true);
    }
    Submission hidden = Game(tour, User("hidden", ""), 400, 1);
    db->RecordSubmission(hidden, true);
    std::vector<TableEntry> table = db->TopGames(tour, 100);
    ASSERT_EQ(table.size(), std::size(bests));
    auto aliases = [](const std::vector<TableEntry>& entries) {
        std::vector<std::string> names;
        for (const TableEntry& entry : entries) names.push_back(entry.alias);
        return names;
    };
    for (int pageSize : {1, 2, 3, 5, 11, 20}) {
        SCOPED_TRACE("page size " + std::to_string(pageSize));
        std::vector<TableEntry> forwards = db->TopGames(tour, pageSize);
        while (!forwards.empty() && forwards.size() < table.size()) {
            auto next = db->TopGamesAfter(tour, KeyOf(forwards.back()), pageSize);
            if (next.empty()) break;
            EXPECT_LE(next.size(), static_cast<size_t>(pageSize));
            forwards.insert(forwards.end(), next.begin(), next.end());
        }
        EXPECT_EQ(aliases(forwards), aliases(table));
        std::vector<TableEntry> backwards = {table.back()};
        for (;;) {
            auto above = db->TopGamesBefore(tour, KeyOf(backwards.front()), pageSize);
            if (above.empty()) break;
            backwards.insert(backwards.begin(), above.begin(), above.end());
        }
        EXPECT_EQ(aliases(backwards), aliases(table));
    }
    EXPECT_TRUE(db->TopGamesAfter(tour, KeyOf(table.back()), 5).empty());
    EXPECT_TRUE(db->TopGamesBefore(tour, KeyOf(table.front()), 5).empty());
}

// The overview's standings and the player's pages say what the single reads say.
TEST_P(StorageTest, StandingsAndAPlayersPagesAgreeWithTheSingleReads) {
    int64_t ann = User("ann", "Ann");
    int64_t hidden = User("hidden", "");
    std::vector<int64_t> tours;
    for (int i = 0; i < 5; ++i) tours.push_back(Tour(kNow - (i % 3) * kDay, kDay));  // starts alike
    for (size_t i = 0; i + 1 < tours.size(); ++i) {
        Submission game = Game(tours[i], ann, 100 + static_cast<int64_t>(i), 1);
        db->RecordSubmission(game, true);
    }
    Submission unseen = Game(tours[0], hidden, 900, 1);
    db->RecordSubmission(unseen, true);
    std::vector<int64_t> asked = {tours[4], tours[0], 999, tours[2]};
    std::vector<Standing> standings = db->Standings(asked);
    ASSERT_EQ(standings.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(standings[i].players, db->CountPlayers(asked[i]));
        std::vector<TableEntry> best = db->TopGames(asked[i], 1);
        ASSERT_EQ(standings[i].best.has_value(), !best.empty());
        if (!best.empty()) {
            EXPECT_EQ(standings[i].best->score, best.front().score);
        }
    }
    EXPECT_TRUE(db->Standings({}).empty());

    auto all = db->GamesOfAccount(ann);
    std::vector<int64_t> paged;
    std::optional<Tournament> after;
    for (;;) {
        std::vector<PlayerGame> page = db->PlayerGames(ann, after, 2);
        if (page.empty()) break;
        for (const PlayerGame& game : page) {
            paged.push_back(game.tournament.id);
            EXPECT_EQ(game.entry.score, db->BestGame(game.tournament.id, ann)->score);
        }
        after = page.back().tournament;
    }
    std::vector<int64_t> expected;
    for (const auto& [tourId, entry] : all) expected.push_back(tourId);
    EXPECT_EQ(paged, expected);
}

// The kept counts follow every way a game or a best game comes and goes.
TEST_P(StorageTest, CountsFollowTheGamesAsTheyComeAndGo) {
    int64_t cup = Tour(kNow, kDay);
    int64_t other = Tour(kNow, kDay);
    int64_t empty = Tour(kNow, kDay);
    int64_t ann = User("ann", "Ann");
    int64_t bob = User("bob", "Bob");
    for (int64_t score : {10, 20, 30}) {
        Submission game = Game(cup, ann, score, 1);
        db->RecordSubmission(game, true);
    }
    Submission bobs = Game(cup, bob, 5, 1);
    db->RecordSubmission(bobs, true);
    Submission elsewhere = Game(other, bob, 5, 1);
    db->RecordSubmission(elsewhere, true);
    Submission refused = Game(cup, bob, 99, 1);
    refused.state = "GAME_INVALID";
    refused.receivedUtc = kNow - 10 * kDay;
    db->RecordSubmission(refused, false);
    EXPECT_EQ(db->CountSubmissions(cup), 5);
    EXPECT_EQ(db->CountPlayers(cup), 2);
    EXPECT_EQ(db->CountSubmissions(0), 6);
    EXPECT_EQ(db->CountSubmissions(empty), 0);
    EXPECT_EQ(db->CountPlayers(empty), 0);
    EXPECT_EQ(db->PruneRefused(kNow - kDay), 1);
    EXPECT_EQ(db->CountSubmissions(cup), 4);
    EXPECT_EQ(db->DeleteAccount(bob), UpdateResult::kUpdated);
    EXPECT_EQ(db->CountPlayers(cup), 1);
    EXPECT_EQ(db->CountPlayers(other), 0);
    EXPECT_EQ(db->CountSubmissions(0), 5);  // an account's submissions stay for the admin
}

TEST_P(StorageTest, ListWindowAndEnding) {
    int64_t running = Tour(kNow - kDay, 2 * kDay);
    int64_t soon = Tour(kNow + 3 * kDay, kDay);
    Tour(kNow - 5 * kDay, kDay);
    auto listed = db->ListTournaments(kNow, kNow + 7 * kDay);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, running);
    EXPECT_EQ(listed[1].id, soon);
    auto ending = db->EndTournament(running, kNow);
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->before.endUtc, kNow + kDay);  // as it was: the admin is told what changed
    EXPECT_TRUE(ending->removed.empty());
    EXPECT_EQ(db->FindTournament(running)->endUtc, kNow);
    EXPECT_EQ(db->ListTournaments(kNow, kNow + 7 * kDay).size(), 1u);
    EXPECT_FALSE(db->EndTournament(12345, kNow));
    EXPECT_EQ(db->ListAllTournaments().size(), 3u);
}

// The list caches' stamp: every change to the tournaments moves it, a game does not (games
// arrive far more often than tournaments change).
TEST_P(StorageTest, TournamentsVersionMovesWithEveryTournamentChangeAndWithNoGame) {
    int64_t version = db->TournamentsVersion();
    auto moved = [&] {
        int64_t now = db->TournamentsVersion();
        bool changed = now != version;
        version = now;
        return changed;
    };
    int64_t tour = Tour(kNow, kDay);
    EXPECT_TRUE(moved()) << "create";
    Submission game = Game(tour, User("bob", "Bob"), 100, 10);
    db->RecordSubmission(game, true);
    EXPECT_FALSE(moved()) << "a game";
    ASSERT_TRUE(db->EndTournament(tour, kNow + 60));
    EXPECT_TRUE(moved()) << "end";
    Series series;
    series.title = "Weekly";
    series.durationSeconds = 7 * kDay;
    series.periodSeconds = 7 * kDay;
    int64_t seriesId = 0;
    db->CreateSeries(series, kNow - kDay, 5, &seriesId);
    EXPECT_TRUE(moved()) << "a series";
    EXPECT_EQ(db->AdvanceSeries(kNow, kNow + 7 * kDay, [] { return 9u; }), 1);
    EXPECT_TRUE(moved()) << "a series' next tournament";
    EXPECT_EQ(db->AdvanceSeries(kNow, kNow + 7 * kDay, [] { return 9u; }), 0);
    EXPECT_FALSE(moved()) << "nothing due";
}

TEST_P(StorageTest, SeriesAdvanceOneAheadSkipDowntimeAndEndWithTheirTournament) {
    Series series;
    series.title = "Weekly";
    series.durationSeconds = 7 * kDay;
    series.periodSeconds = 7 * kDay;
    int64_t seriesId = 0;
    uint32_t seed = 100;
    auto next = [&seed] { return ++seed; };
    int64_t first = db->CreateSeries(series, kNow - kDay, 5, &seriesId);
    EXPECT_EQ(db->FindTournament(first)->seriesId, seriesId);
    EXPECT_EQ(db->AdvanceSeries(kNow, kNow + 7 * kDay, next), 1);
    EXPECT_EQ(db->AdvanceSeries(kNow, kNow + 7 * kDay, next), 0);  // already there
    auto listed = db->ListTournaments(kNow, kNow + 7 * kDay);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].startUtc, kNow + 6 * kDay);
    EXPECT_EQ(listed[1].endUtc, kNow + 13 * kDay);
    EXPECT_EQ(listed[1].seed, 101u);
    // The server was down for five weeks: the next tournament is the one running then.
    int64_t later = kNow + 35 * kDay;
    EXPECT_EQ(db->AdvanceSeries(later, later + 7 * kDay, next), 2);
    auto after = db->ListTournaments(later, later + 7 * kDay);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_LE(after[0].startUtc, later);
    EXPECT_GT(after[0].endUtc, later);
    EXPECT_EQ((after[0].startUtc - (kNow - kDay)) % (7 * kDay), 0);
    EXPECT_EQ(after[1].startUtc, after[0].endUtc);
    // Ending the running one stops the series; the announced next one goes.
    auto ending = db->EndTournament(after[0].id, later);
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->before.seriesId, seriesId);
    EXPECT_TRUE(ending->seriesStopped);
    ASSERT_EQ(ending->removed.size(), 1u);
    EXPECT_EQ(ending->removed[0].id, after[1].id);
    EXPECT_EQ(ending->removed[0].startUtc, after[1].startUtc);
    EXPECT_FALSE(db->FindSeries(seriesId)->active);
    EXPECT_FALSE(db->EndTournament(after[0].id, later)->seriesStopped);  // it was stopped already
    EXPECT_FALSE(db->FindTournament(after[1].id));
    EXPECT_EQ(db->AdvanceSeries(later + 30 * kDay, later + 40 * kDay, next), 0);
}

TEST_P(StorageTest, SeriesAdvanceFromSeveralThreadsAddsEachTournamentOnce) {
    Series series;
    series.title = "Daily";
    series.durationSeconds = kDay;
    series.periodSeconds = kDay;
    db->CreateSeries(series, kNow - kDay / 2, 1, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([this] { db->AdvanceSeries(kNow, kNow + 7 * kDay, [] { return 9u; }); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(db->ListAllTournaments().size(), 2u);
}

TEST_P(StorageTest, LoginFailuresLockAKeyWithinTheWindow) {
    const std::string key = "user:bob";
    EXPECT_EQ(db->RecordLoginFailure(key, kNow, 600, 3, 900), 0);
    EXPECT_EQ(db->RecordLoginFailure(key, kNow + 100, 600, 3, 900), 0);
    EXPECT_EQ(db->RecordLoginFailure("user:other", kNow + 100, 600, 3, 900), 0);
    EXPECT_EQ(db->RecordLoginFailure(key, kNow + 200, 600, 3, 900), kNow + 1100);
    EXPECT_EQ(db->LockedUntil(key, kNow + 1099), kNow + 1100);
    EXPECT_EQ(db->LockedUntil(key, kNow + 1100), 0);
    EXPECT_EQ(db->LockedUntil("user:other", kNow + 200), 0);
    db->ClearLockout(key);
    EXPECT_EQ(db->LockedUntil(key, kNow + 300), 0);
    // Failures out of the window are forgotten.
    db->RecordLoginFailure(key, kNow, 600, 3, 900);
    db->RecordLoginFailure(key, kNow + 1, 600, 3, 900);
    EXPECT_EQ(db->RecordLoginFailure(key, kNow + 601, 600, 3, 900), 0);
    db->ClearLoginFailures(key);
    EXPECT_EQ(db->RecordLoginFailure(key, kNow + 602, 600, 3, 900), 0);
}

TEST_P(StorageTest, AttemptsAreCountedBeforeTheyAreCheckedAndTakenBackWhenRight) {
    const std::vector<Storage::AttemptLimit> limits = {{"user:bob\n10.0.0.1", 3, 600, 900},
                                                       {"addr:10.0.0.1", 20, 600, 900}};
    // Three attempts still being checked fill the first key: a fourth is refused, by it.
    for (int64_t id = 1; id <= 3; ++id) EXPECT_EQ(db->BeginAttempt(id, limits, kNow).untilUtc, 0) << id;
    Storage::AttemptRefusal full = db->BeginAttempt(4, limits, kNow);
    EXPECT_EQ(full.untilUtc, kNow + 1);
    EXPECT_EQ(full.limit, 0u);
    // One was right: its failures go, so room for one more.
    db->PassAttempt(2, {});
    EXPECT_EQ(db->BeginAttempt(5, limits, kNow).untilUtc, 0);
    // A wrong one locks the first key (and only it): the attempts still being checked count.
    EXPECT_EQ(db->FailAttempt(1, limits, kNow + 10), kNow + 910);
    EXPECT_EQ(db->LockedUntil("user:bob\n10.0.0.1", kNow + 10), kNow + 910);
    EXPECT_EQ(db->LockedUntil("addr:10.0.0.1", kNow + 10), 0);
    Storage::AttemptRefusal locked = db->BeginAttempt(6, limits, kNow + 20);
    EXPECT_EQ(locked.untilUtc, kNow + 910);
    EXPECT_EQ(locked.limit, 0u);
    // The admin's unlock of the name ends its locks from every address.
    db->RecordLoginFailure("user:bob\n10.0.0.2", kNow, 600, 1, 900);
    db->RecordLoginFailure("user:bobby\n10.0.0.2", kNow, 600, 1, 900);
    db->ClearLockoutsWithPrefix("user:bob\n");
    EXPECT_EQ(db->LockedUntil("user:bob\n10.0.0.1", kNow + 20), 0);
    EXPECT_EQ(db->LockedUntil("user:bob\n10.0.0.2", kNow + 20), 0);
    EXPECT_GT(db->LockedUntil("user:bobby\n10.0.0.2", kNow + 20), 0);
    // Failures out of their key's window no longer count.
    for (int64_t id = 7; id <= 9; ++id) EXPECT_EQ(db->BeginAttempt(id, limits, kNow + 20).untilUtc, 0) << id;
    EXPECT_GT(db->BeginAttempt(10, limits, kNow + 20).untilUtc, 0);
    EXPECT_EQ(db->BeginAttempt(11, limits, kNow + 700).untilUtc, 0);
}

TEST_P(StorageTest, TheAddressesAnAccountLoggedInFromAreRememberedAndReadWithTheLocks) {
    Account account;
    account.name = "Bob";
    account.passwordHash = "x";
    int64_t bob = 0;
    ASSERT_EQ(db->CreateAccount(account, &bob), CreateResult::kCreated);
    db->RecordLoginFailure("addr:10.0.0.1", kNow, 600, 1, 900);
    Storage::AttemptView before = db->ReadAttempt("bob", {"user:bob", "addr:10.0.0.1"}, "10.0.0.1", kNow);
    ASSERT_TRUE(before.account);
    EXPECT_EQ(before.account->id, bob);
    EXPECT_FALSE(before.knownAddress);
    EXPECT_EQ(before.lockedUntil, (std::vector<int64_t>{0, kNow + 900}));
    EXPECT_FALSE(before.failuresOfFirstKey);
    db->RememberAddress(bob, "10.0.0.1", kNow);
    db->RememberAddress(bob, "10.0.0.1", kNow + 5);  // once is enough
    EXPECT_TRUE(db->ReadAttempt("bob", {}, "10.0.0.1", kNow).knownAddress);
    EXPECT_FALSE(db->ReadAttempt("bob", {}, "10.0.0.2", kNow).knownAddress);
    // The addresses go with the account.
    db->DeleteAccount(bob);
    EXPECT_FALSE(db->ReadAttempt("bob", {}, "10.0.0.1", kNow).account);
}

TEST_P(StorageTest, GamesFromManyThreadsAreEachKeptWholeAndAFailingOneTakesNoOtherWithIt) {
    int64_t tour = Tour(kNow, kDay);
    constexpr int kPlayers = 12;
    constexpr int kGames = 15;
    std::vector<int64_t> users;
    for (int p = 0; p < kPlayers; ++p)
        users.push_back(User("p" + std::to_string(p), "P" + std::to_string(p)));
    std::atomic<int> refused{0};
    std::vector<std::vector<int64_t>> ids(kPlayers + 1);
    std::vector<std::thread> threads;
    for (int p = 0; p <= kPlayers; ++p) {
        threads.emplace_back([&, p] {
            for (int g = 0; g < kGames; ++g) {
                // The last thread plays as an account that does not exist: its best entry fails.
                Submission game = Game(tour, p < kPlayers ? users[p] : 999999, (g * 37 + p) % 101, g);
                try {
                    ids[p].push_back(db->RecordSubmission(game, true));
                } catch (const StorageError&) {
                    refused++;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), kGames);
    EXPECT_EQ(db->CountSubmissions(tour), kPlayers * kGames);
    std::set<int64_t> distinct;
    for (const auto& mine : ids) distinct.insert(mine.begin(), mine.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kPlayers * kGames));
    for (int p = 0; p < kPlayers; ++p) {
        int64_t best = 0;
        for (int g = 0; g < kGames; ++g) best = std::max<int64_t>(best, (g * 37 + p) % 101);
        ASSERT_TRUE(db->BestGame(tour, users[p]));
        EXPECT_EQ(db->BestGame(tour, users[p])->score, best) << p;
    }
    EXPECT_EQ(db->CountPlayers(tour), kPlayers);
}

TEST_P(StorageTest, LoginReadGivesTheLockTheAccountAndTheFailuresTogether) {
    int64_t bob = User("bob", "Bob");
    const std::string key = "user:bob";
    Storage::LoginView clean = db->ReadLogin("BOB", key, kNow);
    EXPECT_EQ(clean.lockedUntil, 0);
    ASSERT_TRUE(clean.account);
    EXPECT_EQ(clean.account->id, bob);
    EXPECT_FALSE(db->ReadLogin("nobody", "user:nobody", kNow).account);
    db->RecordLoginFailure(key, kNow, 600, 2, 900);
    Storage::LoginView failed = db->ReadLogin("bob", key, kNow);
    EXPECT_TRUE(failed.failuresCounted);
    EXPECT_EQ(failed.account->id, bob);
    db->RecordLoginFailure(key, kNow, 600, 2, 900);
    Storage::LoginView locked = db->ReadLogin("bob", key, kNow + 1);
    EXPECT_EQ(locked.lockedUntil, kNow + 900);
    EXPECT_EQ(db->ReadLogin("bob", key, kNow + 900).lockedUntil, 0);
}

TEST_P(StorageTest, SessionsExpire) {
    int64_t bob = User("bob", "Bob");
    db->CreateSession({"hash-1", bob, kNow, kNow + 3600});
    db->CreateSession({"hash-2", bob, kNow, kNow + 60});
    ASSERT_TRUE(db->FindSession("hash-1", kNow + 100));
    EXPECT_EQ(db->FindSession("hash-1", kNow + 100)->accountId, bob);
    EXPECT_FALSE(db->FindSession("hash-2", kNow + 60));
    EXPECT_EQ(db->DeleteExpiredSessions(kNow + 100), 1);
    db->DeleteSession("hash-1");
    EXPECT_FALSE(db->FindSession("hash-1", kNow));
}

TEST_P(StorageTest, SessionsAreExtendedAndEndedByAccount) {
    int64_t bob = User("bob", "Bob");
    int64_t ann = User("ann", "Ann");
    for (const char* hash : {"bob-1", "bob-2", "bob-3"}) db->CreateSession({hash, bob, kNow, kNow + 60});
    db->CreateSession({"ann-1", ann, kNow, kNow + 60});
    db->ExtendSession("bob-1", kNow + 7200);
    EXPECT_TRUE(db->FindSession("bob-1", kNow + 3600));
    EXPECT_FALSE(db->FindSession("bob-2", kNow + 3600));
    EXPECT_EQ(db->DeleteSessionsOfAccount(bob, "bob-1"), 2);
    EXPECT_TRUE(db->FindSession("bob-1", kNow));
    EXPECT_FALSE(db->FindSession("bob-3", kNow));
    EXPECT_EQ(db->DeleteSessionsOfAccount(bob, ""), 1);
    EXPECT_FALSE(db->FindSession("bob-1", kNow));
    EXPECT_TRUE(db->FindSession("ann-1", kNow));
}

TEST_P(StorageTest, AServerSecretIsMadeOnceAndKept) {
    EXPECT_EQ(db->ServerSecret("form", "first"), "first");
    EXPECT_EQ(db->ServerSecret("form", "second"), "first");
    EXPECT_EQ(db->ServerSecret("other", "third"), "third");
    db = GetParam().open(dir);
    EXPECT_EQ(db->ServerSecret("form", "fourth"), "first");
}

INSTANTIATE_TEST_SUITE_P(Engines, StorageTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

// SQLite specifics: the pragmas, and a database from a newer program is refused.
TEST(SqliteStorageTest, WalAndFullSynchronous) {
    auto dir = MakeTempDir("sqlite");
    {
        SqliteStorage storage((dir / "db").string());
        SqliteDb db((dir / "db").string());
        auto mode = db.Prepare("PRAGMA journal_mode");
        ASSERT_TRUE(mode.Step());
        EXPECT_EQ(mode.Text(0), "wal");
        auto sync = db.Prepare("PRAGMA synchronous");
        ASSERT_TRUE(sync.Step());
        EXPECT_EQ(sync.Int(0), 2);  // FULL
    }
    std::filesystem::remove_all(dir);
}

TEST(SqliteStorageTest, AliasesThatLookedAlikeBeforeTheRuleStayAndBlockNewLookAlikes) {
    // A database from before: two accounts whose aliases look alike, stored without their looks
    // (as version 1 kept them).
    auto dir = MakeTempDir("sqlite");
    const std::string path = (dir / "db").string();
    { SqliteStorage storage(path); }
    {
        SqliteDb db(path);
        db.Exec(
            "INSERT INTO account (name, name_key, alias, alias_key, password_hash, created_utc) VALUES "
            "('bob', 'bob', 'Bob', 'bob', 'x', 0), "
            "('eve', 'eve', 'B\xC2\xAD"
            "ob', 'b\xC2\xAD"
            "ob', 'x', 0)");
    }
    SqliteStorage storage(path);
    auto bob = storage.FindAccountByAlias("Bob");
    auto eve = storage.FindAccountByAlias(
        "B\xC2\xAD"
        "ob");
    ASSERT_TRUE(bob && eve);
    EXPECT_EQ(bob->name, "bob");
    EXPECT_EQ(eve->name, "eve");
    // Each keeps its alias (saving it again is fine); neither may take the other's look.
    EXPECT_EQ(storage.SetAlias(eve->id,
                               "B\xC2\xAD"
                               "ob"),
              UpdateResult::kUpdated);
    EXPECT_EQ(storage.SetAlias(eve->id, "BOB"), UpdateResult::kAliasTaken);
    Account newcomer;
    newcomer.name = "mallory";
    newcomer.alias = "bOB";
    newcomer.passwordHash = "x";
    EXPECT_EQ(storage.CreateAccount(newcomer, nullptr), CreateResult::kAliasTaken);
    // When one gives its alias up, the other still blocks the look.
    EXPECT_EQ(storage.SetAlias(bob->id, "Robert"), UpdateResult::kUpdated);
    EXPECT_EQ(storage.CreateAccount(newcomer, nullptr), CreateResult::kAliasTaken);
    std::filesystem::remove_all(dir);
}

TEST(SqliteStorageTest, ANewerSchemaIsRefused) {
    auto dir = MakeTempDir("sqlite");
    { SqliteStorage storage((dir / "db").string()); }
    {
        SqliteDb db((dir / "db").string());
        db.Exec("INSERT INTO schema_version (version, applied_utc) VALUES (99, 0)");
    }
    EXPECT_THROW(SqliteStorage((dir / "db").string()), StorageError);
    std::filesystem::remove_all(dir);
}

}  // namespace
