// The three commands over real HTTP: every state, the list window, the table, the best-game
// rule, expiry, refused games with their stored reasons, malformed requests, keep-alive.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/server/support/ProtocolFixture.h"

namespace {

// Times here are in seconds. AddTournament takes the start as an offset from the test clock's now,
// then the length, so (-2 * kDay, 7 * kDay) began two days ago and ends in five.
constexpr int64_t kDay = 86400;

// Adds four kinds of account state to the base fixture's server: a normal player, one without an
// alias, one that is locked, and, by leaving the name "nobody" unregistered, one that does not
// exist.
class ProtocolTest : public ProtocolFixture {
protected:
    // The base SetUp must run first, because the users are added through its harness. A skip
    // inside it returns only from that function, so without the IsSkipped check the lines below
    // would still run for a skipped test.
    void SetUp() override {
        ProtocolFixture::SetUp();
        if (IsSkipped()) return;
        harness->AddUser("bob", "bob-password", "Bob");
        harness->AddUser("noalias", "noalias-password", "");
        harness->AddUser("locked", "locked-password", "Locky", true);
        bob = Credentials("bob", "bob-password");
    }
    // The encoded login and password fields of a form body, without a command. Tests pass it to
    // the body helpers or append "&cmd=..." themselves when they need a field the helpers would
    // not send.
    std::string bob;
};

// --- getTourList ------------------------------------------------------------------------

TEST_P(ProtocolTest, ListGivesAliasAndOneRecordPerTournamentAsTheGameReadsThem) {
    int64_t running = harness->AddTournament("Weekly cup", -2 * kDay, 7 * kDay, 4242);
    int64_t upcoming = harness->AddTournament("Späti Open", kDay / 2, kDay, 99);
    TestReply reply = client->Post(ListBody(bob));
    ASSERT_EQ(reply.status, 200) << reply.error;
    EXPECT_EQ(State(reply), "OK");
    EXPECT_EQ(GameReplyField(reply.body, "ALIAS").value_or("?"), "Bob");
    std::vector<std::vector<std::string>> records;
    // GameRecords also returns records that are not tournaments, and the field count tells them
    // apart: a tournament has seven fields. The same filter recurs in the other list tests.
    for (auto& record : GameRecords(reply.body)) {
        if (record.size() == 7) records.push_back(record);
    }
    // This has to be an ASSERT: the lines below index records[0] and records[1], which would be
    // out of bounds after a mere EXPECT failure.
    ASSERT_EQ(records.size(), 2u) << reply.body;
    // Reply order is by start: the running one first.
    EXPECT_EQ(GameNumber(records[0][0]), running);
    EXPECT_EQ(records[0][1], "Weekly cup");
    // Field 3 is the tournament's length and field 4 its start relative to now, negative once it
    // has begun. Here that is 604800 and -172800 seconds.
    EXPECT_EQ(GameSeconds(records[0][3]), 7 * kDay);
    EXPECT_EQ(GameSeconds(records[0][4]), -2 * kDay);
    EXPECT_EQ(records[0][6], "4242");
    EXPECT_EQ(GameNumber(records[1][0]), upcoming);
    // The reply is Latin-1: "ä" is the one byte 0xE4.
    EXPECT_EQ(records[1][1], "Sp\xE4ti Open");
    EXPECT_EQ(GameSeconds(records[1][4]), kDay / 2);
    EXPECT_EQ(GameSeconds(records[1][3]), kDay);
}

// The list is cached per clock second: a tournament added or ended within the second still
// shows in the next reply, and the next second's reply counts its days from the new now.
TEST_P(ProtocolTest, ListShowsEveryTournamentChangeAtOnceAndMovesWithTheClock) {
    // Each call sends a new request, so every use below sees what the server answers at that
    // moment. Results are copied out because the reply dies with the call.
    auto records = [&] {
        TestReply reply = client->Post(ListBody(bob));
        std::vector<std::vector<std::string>> found;
        for (auto& record : GameRecords(reply.body)) {
            if (record.size() == 7) found.push_back(record);
        }
        return found;
    };
    // The clock is not advanced until after the third list, so additions and the early end must
    // show up without help from a new second.
    int64_t first = harness->AddTournament("first", kDay, kDay);
    ASSERT_EQ(records().size(), 1u);
    harness->AddTournament("second", 2 * kDay, kDay);
    EXPECT_EQ(records().size(), 2u);
    // This tournament has not started yet, its start being a day ahead. Ending it now must still
    // take it off the list, although its start lies well inside the seven-day window.
    ASSERT_TRUE(harness->Db().EndTournament(first, harness->Clock().NowUtc()));
    auto left = records();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][1], "second");
    harness->Clock().Advance(1);
    left = records();
    ASSERT_EQ(left.size(), 1u);
    // The start was two days ahead and one second has passed: 172800 - 1 = 172799. A reply still
    // served from the previous second would give 172800.
    EXPECT_EQ(GameSeconds(left[0][4]), 2 * kDay - 1);
}

// The rows fix both edges of the window. A tournament is listed while its end is later than now:
// -86400 + 86401 leaves 1 second and counts, while -86400 + 86400 leaves 0 and does not. The far
// edge is inclusive: a start exactly 604800 seconds ahead is listed, 604801 is not.
TEST_P(ProtocolTest, ListWindowIsRunningAndStartingWithinSevenDays) {
    struct Case {
        // Also the key by which a row is found again in the reply, so every title in the table
        // must be different.
        const char* title;
        int64_t startOffset;
        int64_t seconds;
        bool listed;
    } cases[] = {
        {"running", -kDay, 2 * kDay, true},
        {"ends in a second", -kDay, kDay + 1, true},
        {"ended a second ago", -kDay, kDay - 1, false},
        {"ends now", -kDay, kDay, false},
        {"starts now", 0, kDay, true},
        {"starts in 7 days", 7 * kDay, kDay, true},
        {"starts in 7 days and 1 s", 7 * kDay + 1, kDay, false},
        {"long past", -30 * kDay, kDay, false},
    };
    for (const Case& c : cases) harness->AddTournament(c.title, c.startOffset, c.seconds);
    TestReply reply = client->Post(ListBody(bob));
    std::vector<std::string> titles;
    for (auto& record : GameRecords(reply.body)) {
        if (record.size() == 7) titles.push_back(record[1]);
    }
    // Compares in both directions, so a tournament that is listed but should not be fails just as
    // a missing one does.
    for (const Case& c : cases) {
        bool found = std::find(titles.begin(), titles.end(), c.title) != titles.end();
        EXPECT_EQ(found, c.listed) << c.title;
    }
}

TEST_P(ProtocolTest, ListWithoutTournamentsIsOkWithAliasAndNoRecord) {
    TestReply reply = client->Post(ListBody(bob));
    EXPECT_EQ(State(reply), "OK");
    EXPECT_EQ(GameReplyField(reply.body, "ALIAS").value_or("?"), "Bob");
    // The reply may still hold other records, such as the one with the alias. What must not appear
    // is one with the seven fields of a tournament.
    for (auto& record : GameRecords(reply.body)) EXPECT_LT(record.size(), 7u) << reply.body;
}

// A request with no login fields at all is answered as a failed login, not as a malformed request.
// Product 5 is the one accepted here; with 4, even correct credentials get GAME_UNAVAILABLE.
TEST_P(ProtocolTest, ListStates) {
    harness->AddTournament("cup", 0, kDay);
    struct Case {
        std::string body;
        const char* state;
    } cases[] = {
        {ListBody(Credentials("nobody", "whatever1")), "LOGIN_FAILED"},
        {ListBody(Credentials("bob", "wrong-password")), "LOGIN_FAILED"},
        {ListBody(Credentials("bob", "")), "LOGIN_FAILED"},
        {"cmd=getTourList&productid=5", "LOGIN_FAILED"},
        {ListBody(Credentials("locked", "locked-password")), "USER_LOCKED"},
        {ListBody(Credentials("noalias", "noalias-password")), "USER_NO_ALIAS"},
        {bob + "&cmd=getTourList&productid=4", "GAME_UNAVAILABLE"},
        {ListBody(bob), "OK"},
    };
    // The rows run in order against one server, so bob's refused passwords come before his final
    // OK. Adding more failures for bob ahead of that row could run into the lockout and change its
    // state.
    for (const Case& c : cases) EXPECT_EQ(PostState(c.body), c.state) << c.body;
}

TEST_P(ProtocolTest, SeriesShowsItsRunningTournamentAndTheNextOne) {
    Series series;
    series.title = "Daily";
    series.durationSeconds = kDay;
    series.periodSeconds = kDay;
    // The series began half a day ago and repeats daily without gaps, so its first tournament runs
    // from -43200 to +43200 seconds and the second starts at +43200.
    harness->Db().CreateSeries(series, harness->Clock().NowUtc() - kDay / 2, 5, nullptr);
    auto dailies = [&] {
        std::vector<std::vector<std::string>> found;
        for (auto& record : GameRecords(client->Post(ListBody(bob)).body)) {
            if (record.size() == 7 && record[1] == "Daily") found.push_back(record);
        }
        return found;
    };
    auto first = dailies();
    // Exactly two are expected although seven days of daily tournaments would fit the list window:
    // a series shows only the running one and its successor.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(GameSeconds(first[0][4]), -kDay / 2);
    EXPECT_EQ(GameSeconds(first[1][4]), kDay / 2);  // starts as the running one ends
    EXPECT_NE(first[0][6], first[1][6]);            // a fresh seed (1 in 2^32 to fail)
    // A day later the second runs and a third is announced.
    harness->Clock().Advance(kDay);
    auto second = dailies();
    ASSERT_EQ(second.size(), 2u);
    // The same id as before: the tournament announced yesterday is the one that now runs, not a
    // new one created in its place.
    EXPECT_EQ(second[0][0], first[1][0]);
    EXPECT_EQ(GameSeconds(second[1][4]), kDay / 2);
}

// --- getTourTable -----------------------------------------------------------------------

TEST_P(ProtocolTest, TableGivesTheBestTenByScoreAsTheGameReadsThem) {
    int64_t tour = harness->AddTournament("cup", -kDay, 7 * kDay);
    // Twelve players score 100 to 1200 in steps of 100, so a table of ten must drop P0 and P1 and
    // end with P2 at 300. Submitting in rising order means that arrival order would give the wrong
    // table.
    for (int i = 0; i < 12; ++i) {
        std::string name = "player" + std::to_string(i);
        harness->AddUser(name, "password" + std::to_string(i), "P" + std::to_string(i));
        std::string body = GameBody(Credentials(name, "password" + std::to_string(i)), tour, 100 * (i + 1),
                                    FreshLog(), 3600 + i * 60);
        ASSERT_EQ(PostState(body), "OK") << name;
    }
    TestReply reply = client->Post(TableBody(bob, tour));
    EXPECT_EQ(State(reply), "OK");
    std::vector<std::vector<std::string>> rows;
    for (auto& record : GameRecords(reply.body)) {
        // A table row has three fields: alias, score and time. The filter drops the reply's other
        // records.
        if (record.size() == 3) rows.push_back(record);
    }
    ASSERT_EQ(rows.size(), 10u) << reply.body;
    EXPECT_EQ(rows[0][0], "P11");
    EXPECT_EQ(rows[0][1], "1200");
    // Player 11 sent 3600 + 11 * 60 = 4260 seconds.
    EXPECT_EQ(GameSeconds(rows[0][2]), 3600 + 11 * 60);
    EXPECT_EQ(rows[9][0], "P2");
    // Compares as numbers, because as text "900" would rank above "1200". Strictly greater is
    // right only because no two players here share a score.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_GT(GameNumber(rows[i - 1][1]), GameNumber(rows[i][1]));
}

// The table checks login, lock, product and tournament as the list and game commands do. Both an
// id that was never given out and id 0 count as unavailable rather than malformed.
TEST_P(ProtocolTest, TableStates) {
    int64_t tour = harness->AddTournament("cup", -kDay, 7 * kDay);
    struct Case {
        std::string body;
        const char* state;
    } cases[] = {
        {TableBody(Credentials("nobody", "whatever1"), tour), "LOGIN_FAILED"},
        {TableBody(Credentials("bob", "nope"), tour), "LOGIN_FAILED"},
        {TableBody(Credentials("locked", "locked-password"), tour), "USER_LOCKED"},
        {TableBody(bob, tour + 100), "TOUR_UNAVAILABLE"},
        {TableBody(bob, 0), "TOUR_UNAVAILABLE"},
        {bob + "&cmd=getTourTable&tour=" + std::to_string(tour) + "&productid=6", "GAME_UNAVAILABLE"},
        // The table needs no alias: it only reads.
        {TableBody(Credentials("noalias", "noalias-password"), tour), "OK"},
        {TableBody(bob, tour), "OK"},
    };
    for (const Case& c : cases) EXPECT_EQ(PostState(c.body), c.state) << c.body;
}

TEST_P(ProtocolTest, TableOfAnEndedTournamentIsStillGiven) {
    // Began ten days ago and lasted one, so it ended nine days ago. The list would no longer show
    // it, but its table can still be asked for.
    int64_t tour = harness->AddTournament("old", -10 * kDay, kDay);
    EXPECT_EQ(PostState(TableBody(bob, tour)), "OK");
}

// --- setTourGame ------------------------------------------------------------------------

TEST_P(ProtocolTest, BestGameRuleKeepsTheHigherScoreAndLosesNoSubmission) {
    int64_t tour = harness->AddTournament("cup", -kDay, 7 * kDay);
    // Each step is judged against the best left by the steps before it, so their order matters:
    // 899 is refused only because 900 came first.
    struct Step {
        int64_t score;
        int64_t date;
        bool kept;
    } steps[] = {
        {500, 1000, true},   // first game
        {300, 2000, false},  // lower: the stored best stays
        {500, 3000, false},  // a tie keeps the earlier game
        {900, 4000, true},   // higher replaces
        {899, 5000, false},
    };
    for (const Step& step : steps) {
        TestReply reply = client->Post(GameBody(bob, tour, step.score, FreshLog(), step.date));
        EXPECT_EQ(State(reply), "OK");
        // OK means that the game was accepted, not that it became the player's best. KEPT carries
        // that second answer.
        EXPECT_EQ(GameReplyField(reply.body, "KEPT").value_or("?"), step.kept ? "1" : "0") << step.score;
    }
    // The table holds one row per player, the best game with its own time, while the submission
    // list keeps all five games, including the three that did not replace the best.
    auto best = harness->Db().TopGames(tour, 10);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].score, 900);
    EXPECT_EQ(best[0].timeSeconds, 4000);
    auto submissions = harness->Db().ListSubmissions(tour, 100);
    ASSERT_EQ(submissions.size(), 5u);
    for (const Submission& submission : submissions) EXPECT_EQ(submission.state, "OK");
}

// The game sends its game again when it saw no reply (a lost connection, a restart): the
// resend gets the first reply, word for word, and stores nothing more.
TEST_P(ProtocolTest, AGameSentAgainGetsTheFirstReplyAndNoSecondSubmission) {
    int64_t tour = harness->AddTournament("cup", -kDay, 7 * kDay);
    // The bodies are kept in variables so that the resends below are byte for byte the same.
    // Calling GameBody with FreshLog() again would make a different game.
    const std::string best = GameBody(bob, tour, 500, FreshLog(), 1000);
    const std::string lower = GameBody(bob, tour, 300, FreshLog(), 2000);
    // The two initialisers run left to right, so 500 arrives before 300. The other way round both
    // would be kept and the KEPT checks would fail.
    std::string bestReply = client->Post(best).body, lowerReply = client->Post(lower).body;
    EXPECT_EQ(GameReplyField(bestReply, "KEPT").value_or("?"), "1") << bestReply;
    EXPECT_EQ(GameReplyField(lowerReply, "KEPT").value_or("?"), "0") << lowerReply;
    // A higher game goes between the first sending and the resends. Judged afresh, the 500 would
    // now lose to 900 and answer KEPT 0, so getting KEPT 1 again shows that the first reply is
    // repeated.
    ASSERT_EQ(State(client->Post(GameBody(bob, tour, 900, FreshLog(), 3000))), "OK");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(client->Post(best).body, bestReply) << round;
        EXPECT_EQ(client->Post(lower).body, lowerReply) << round;
    }
    // Three games were sent for the first time; the four resends add nothing.
    EXPECT_EQ(harness->Db().ListSubmissions(tour, 100).size(), 3u);
    EXPECT_EQ(harness->Db().TopGames(tour, 10).at(0).score, 900);
}

TEST_P(ProtocolTest, ScoresAboveTwoToTheThirtyOneArriveSignedAndAreKeptUnsigned) {
    int64_t tour = harness->AddTournament("cup", -kDay, 7 * kDay);
    // The game sends its score as a signed 32-bit number: 3000000000 - 4294967296 = -1294967296.
    // The server has to undo this, or the largest scores would rank below zero.
    int64_t big = 3000000000;  // sent as -1294967296
    std::string body = GameBody(bob, tour, big, kGoodLog, 100);
    EXPECT_NE(body.find("score=-1294967296"), std::string::npos);
    EXPECT_EQ(PostState(body), "OK");
    auto table = GameRecords(client->Post(TableBody(bob, tour)).body);
    // The records are not filtered here: the one at index 0 is not a table row, so the player's
    // row is at index 1.
    ASSERT_GE(table.size(), 2u);
    EXPECT_EQ(table[1][1], "3000000000");
}

TEST_P(ProtocolTest, GameStatesAndTheStoredReasons) {
    // Now is 86400 seconds into a tournament of 172800. A game time of 172801 is past the end and
    // gives EXPIRED; 172740 is before the end but 86340 seconds ahead of now, so it is
    // GAME_INVALID as a game from the future.
    int64_t tour = harness->AddTournament("cup", -kDay, 2 * kDay);          // ends in a day
    int64_t ended = harness->AddTournament("ended", -3 * kDay, kDay);       // ended 2 days ago
    // Ends at -86400 + 85800 = -600 seconds, inside the hour of grace, whereas the tournament
    // above, two days over, is outside it.
    int64_t justEnded = harness->AddTournament("just", -kDay, kDay - 600);  // ended 10 minutes ago
    int64_t later = harness->AddTournament("later", kDay, kDay);            // starts tomorrow
    // Being close to the start does not help: there is grace after the end, but none before the
    // start.
    int64_t soon = harness->AddTournament("soon", 8 * 60, kDay);            // starts in 8 minutes
    struct Case {
        std::string body;
        const char* state;
        const char* reason;  // part of the stored reason; null: no submission is stored
    } cases[] = {
        {GameBody(Credentials("nobody", "whatever1"), tour, 10, kGoodLog, 10), "LOGIN_FAILED", nullptr},
        {GameBody(Credentials("bob", "wrong"), tour, 10, kGoodLog, 10), "LOGIN_FAILED", nullptr},
        {GameBody(Credentials("locked", "locked-password"), tour, 10, kGoodLog, 10), "USER_LOCKED", nullptr},
        {GameBody(Credentials("noalias", "noalias-password"), tour, 10, kGoodLog, 10), "USER_NO_ALIAS",
         "alias"},
        {GameBody(bob, tour + 1000, 10, kGoodLog, 10), "TOUR_UNAVAILABLE", "unknown tournament"},
        {GameBody(bob, tour, 10, kGoodLog, 10, 4), "GAME_UNAVAILABLE", "product"},
        {GameBody(bob, tour, 10, kGoodLog, 2 * kDay + 1), "EXPIRED", "after the tournament's end"},
        {GameBody(bob, ended, 10, kGoodLog, 3600), "EXPIRED", "grace"},
        {GameBody(bob, justEnded, 10, FreshLog(), 3600), "OK", ""},  // within the hour of grace
        {GameBody(bob, tour, 10, "A10/DEAD/", 3600), "GAME_INVALID", "test: dead log"},
        {GameBody(bob, tour, 10, kGoodLog, 2 * kDay - 60), "GAME_INVALID", "future"},
        {GameBody(bob, later, 10, kGoodLog, 60), "GAME_INVALID", "arrived before the tournament's start"},
        {GameBody(bob, soon, 10, FreshLog(), 60), "GAME_INVALID", "arrived before the tournament's start"},
        {GameBody(bob, tour, 10, kGoodLog, -60), "GAME_INVALID", "before the tournament's start"},
        {GameBody(bob, tour, 10, FreshLog(), 3600), "OK", ""},
    };
    for (const Case& c : cases) {
        // Tournament 0 stands for all tournaments here, which also covers games sent to an id that
        // does not exist.
        int64_t before = harness->Db().CountSubmissions(0);
        TestReply reply = client->Post(c.body);
        EXPECT_EQ(State(reply), c.state) << c.body;
        int64_t after = harness->Db().CountSubmissions(0);
        // A failed or locked login leaves no submission at all. From the missing alias onwards the
        // player is known, and the refused game is stored with its reason.
        if (!c.reason) {
            EXPECT_EQ(after, before) << c.body;
            continue;
        }
        ASSERT_EQ(after, before + 1) << c.body;
        // With a limit of one this must be the newest submission, the one just sent; the state
        // comparison below depends on that order.
        Submission stored = harness->Db().ListSubmissions(0, 1).at(0);
        EXPECT_EQ(stored.state, c.state);
        EXPECT_NE(stored.reason.find(c.reason), std::string::npos) << stored.reason;
        if (std::string(c.state) != "OK") {
            EXPECT_FALSE(stored.kept);
            EXPECT_NE(GameReplyField(reply.body, "REASON"), std::nullopt) << reply.body;
        }
    }
    // Only the accepted games made the table.
    EXPECT_EQ(harness->Db().CountPlayers(tour), 1);
    EXPECT_EQ(harness->Db().CountPlayers(justEnded), 1);
    EXPECT_EQ(harness->Db().CountPlayers(ended), 0);
}

TEST_P(ProtocolTest, GameLogAndTimeReachTheCheckerAsSent) {
    // The checker below writes into this through a reference, so it must live as long as games are
    // being sent.
    ReceivedGame seen;
    // Destroys the first server before the next is built. Assigning the new harness directly would
    // have both alive at once.
    harness.reset();
    harness =
        std::make_unique<ServerHarness>(GetParam(), TestServerOptions(), [&seen](const ReceivedGame& game) {
            seen = game;
            return GameVerdict{true, ""};
        });
    // The old client was made for the port of the server that is gone.
    client = std::make_unique<HttpTestClient>(harness->Port());
    // The users from SetUp went with the first harness. The same name and password are used again
    // so that the credentials in bob still fit.
    harness->AddUser("bob", "bob-password", "Bob");
    int64_t tour = harness->AddTournament("cup", -kDay, 7 * kDay);
    ASSERT_EQ(PostState(GameBody(bob, tour, 1234, kGoodLog, 86399)), "OK");
    EXPECT_EQ(seen.log, kGoodLog);
    EXPECT_EQ(seen.score, 1234);
    // The time travels as days with six decimals: 86399 / 86400 = 0.99998843, sent as 0.999988.
    EXPECT_DOUBLE_EQ(seen.timeDays, 0.999988);
    EXPECT_EQ(seen.tourStartUtc, kTestEpoch - kDay);
    EXPECT_EQ(seen.tourEndUtc, kTestEpoch + 6 * kDay);
    // 0.999988 days is 86398.96 s: kept as the 86399 s the game meant.
    EXPECT_EQ(harness->Db().TopGames(tour, 1).at(0).timeSeconds, 86399);
}

// --- malformed requests -----------------------------------------------------------------

TEST_P(ProtocolTest, MalformedRequestsGetBadRequestAndChangeNothing) {
    int64_t tour = harness->AddTournament("cup", -kDay, 7 * kDay);
    std::string t = std::to_string(tour);
    const std::string wrong = Credentials("bob", "wrong-password");
    // Where a login is given it is correct, so the refusal must come from the broken field.
    // Numbers have a strict form: a score stops at 2147483647, a time needs digits before its
    // point and no exponent, and "+1" is refused because "+" decodes to a space.
    const char* const bodies[] = {
        "",
        "garbage",
        "cmd=getTourList",                                         // no productid
        "login=bob&pass=bob-password&productid=5",                 // no cmd
        "login=bob&pass=bob-password&cmd=dropTables&productid=5",  // unknown cmd
        "login=bob&pass=bob-password&cmd=getTourList&productid=five",
        "login=bob&pass=bob-password&cmd=getTourList&productid=5&productid=5",  // twice
        "login=bob&pass=bob%2&cmd=getTourList&productid=5",                     // bad escape
        "login=bob&pass=bob%zzpassword&cmd=getTourList&productid=5",
        "login=bob&pass=bob-password&cmd=getTourTable&productid=5",  // no tour
        "login=bob&pass=bob-password&cmd=getTourTable&tour=-1&productid=5",
        "login=bob&pass=bob-password&cmd=getTourTable&tour=99999999999&productid=5",
        "login=bob&pass=bob-password&cmd=getTourTable&tour=1x&productid=5",
        "login=bob&pass=bob-password&cmd=setTourGame&tour=1&log=A1/&time=0.1&productid=5",  // no score
        "login=bob&pass=bob-password&cmd=setTourGame&tour=1&score=1&time=0.1&productid=5",  // no log
        "login=bob&pass=bob-password&cmd=setTourGame&tour=1&score=1&log=A1/&productid=5",   // no time
        "login=bob&pass=bob-password&cmd=setTourGame&tour=1&score=2147483648&log=A1/&time=0.1&productid=5",
        "login=bob&pass=bob-password&cmd=setTourGame&tour=1&score=1e3&log=A1/&time=0.1&productid=5",
        "login=bob&pass=bob-password&cmd=setTourGame&tour=1&score=1&log=A1/&time=1e2&productid=5",
        "login=bob&pass=bob-password&cmd=setTourGame&tour=1&score=1&log=A1/&time=.5&productid=5",
        "login=bob&pass=bob-password&cmd=setTourGame&tour=1&score=+1&log=A1/&time=0.5&productid=5",
        "login=bob&pass=bob-password&cmd=setTourGame&tour=1&score=1&log=A1/&time=nan&productid=5",
        "login=bob&pass=bob-password&cmd=getTourList&productid=5&\x01=1",
    };
    for (const char* body : bodies) {
        TestReply reply = client->Post(body);
        EXPECT_EQ(State(reply), "BAD_REQUEST") << body;
        EXPECT_EQ(reply.status, 400) << body;
    }
    // A malformed request with a wrong password does not count as a failed login either.
    for (int i = 0; i < 10; ++i) {
        // The score "x" makes the request malformed, so it is refused before the wrong password is
        // looked at.
        EXPECT_EQ(PostState(wrong + "&cmd=setTourGame&tour=" + t + "&score=x&log=A1/&time=0.1&productid=5"),
                  "BAD_REQUEST");
    }
    EXPECT_EQ(PostState(ListBody(bob)), "OK");
    // Unlike a refused game, which is stored with its reason, a malformed one leaves no trace in
    // the submissions.
    EXPECT_EQ(harness->Db().CountSubmissions(0), 0);
    EXPECT_EQ(harness->Db().CountPlayers(tour), 0);
}

// The protocol's own path with a wrong method gives 405, an unknown path 404 whatever the method.
// Neither answer uses the protocol's state format.
TEST_P(ProtocolTest, OtherPathsAndMethodsGetShortPlainTextRefusals) {
    TestReply get = client->Send("GET", "/tamon/taGamePort.jsp", "");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.body, "method not allowed\n");
    TestReply missing = client->Send("POST", "/tamon/other.jsp", "cmd=getTourList");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not found\n");
    EXPECT_EQ(client->Send("GET", "/nothing-here", "").status, 404);  // ("/" is the overview page)
    EXPECT_EQ(client->Send("DELETE", "/tamon/taGamePort.jsp", "").status, 405);
    // The refusals leave the protocol working on the next connection.
    EXPECT_EQ(PostState(ListBody(bob)), "OK");
}

// --- credentials --------------------------------------------------------------------------

TEST_P(ProtocolTest, CredentialEncodings) {
    // One literal is split after \x9F because the "e" that follows is a hex digit and would be
    // read as part of the escape.
    struct Case {
        const char* name;
        const char* password;
    } cases[] = {
        {"Jo Ann", "pass word+plus"},  // spaces as "+", a real "+" as %2B
        {"a&b=c", "p&ss=w%rd#1<>"},    // every separator encoded
        {"J\xC3\xBCrgen",
         "gr\xC3\xBC\xC3\x9F"
         "e-\xC3\xA4\xC3\xB6"},  // UTF-8 as %XX
        {"\xE2\x82\xAC"
         "uro",
         "\xF0\x9F\x8E\xB2 dice!"},  // above U+00FF
    };
    int i = 0;
    for (const Case& c : cases) {
        harness->AddUser(c.name, c.password, "Alias" + std::to_string(i++));
        EXPECT_EQ(PostState(ListBody(Credentials(c.name, c.password))), "OK") << c.name;
        // One extra character at the end must fail, which shows that the password is compared to
        // its full length, past the encoded characters.
        EXPECT_EQ(PostState(ListBody(Credentials(c.name, std::string(c.password) + "x"))), "LOGIN_FAILED");
    }
    // Hand-written encodings: lower-case hex, "ä" as %C3%A4, and as the Latin-1 byte %E4.
    harness->AddUser("\xC3\xA4rger", "s\xC3\xA4ure ok", "Saure");
    EXPECT_EQ(PostState("login=%c3%a4rger&pass=s%C3%A4ure+ok&cmd=getTourList&productid=5"), "OK");
    // The single byte E4 followed by "r" or "u" is not valid UTF-8, so it has to be read as
    // Latin-1 and must match the name and password stored as UTF-8.
    EXPECT_EQ(PostState("login=%E4rger&pass=s%E4ure%20ok&cmd=getTourList&productid=5"), "OK");
    // Names are found without ASCII case; passwords are exact.
    EXPECT_EQ(PostState(ListBody(Credentials("BOB", "bob-password"))), "OK");
    EXPECT_EQ(PostState(ListBody(Credentials("bob", "BOB-PASSWORD"))), "LOGIN_FAILED");
}

// --- keep-alive -------------------------------------------------------------------------

TEST_P(ProtocolTest, OneConnectionCarriesASynchronisation) {
    int64_t tour = harness->AddTournament("cup", -kDay, 7 * kDay);
    EXPECT_EQ(PostState(ListBody(bob)), "OK");
    // NewConnections counts the connections opened since it was last called: 1 for the first
    // request, then 0 as long as the connection is reused.
    EXPECT_EQ(client->NewConnections(), 1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(PostState(TableBody(bob, tour)), "OK");
        EXPECT_EQ(client->NewConnections(), 0) << "request " << i << " opened a new connection";
        EXPECT_EQ(PostState(GameBody(bob, tour, 100 + i, kGoodLog, 600)), "OK");
        EXPECT_EQ(client->NewConnections(), 0);
    }
    // The server's side of the same claim: after 41 requests it holds one connection, so none was
    // left open unnoticed.
    EXPECT_EQ(harness->Server().Http().OpenConnections(), 1u);
}

// Runs each TEST_P above once per entry of StorageEngines(). The engine's name ends the test name,
// so gtest needs it to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, ProtocolTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
