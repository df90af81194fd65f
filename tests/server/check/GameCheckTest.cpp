// Tests of the check of a received game: real games recorded through the game scene, the score
// bound's edge on them, and one case for each reason of refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/check/GameCheck.h"
#include "server/check/ScoreBound.h"
#include "server/check/ScoreLogReader.h"

namespace {

// The tournament seed the recorder's tournament had (RealGames.txt's header).
constexpr uint32_t kRecordedSeed = 1234;

// The real games of RealGames.txt, as the server receives them.
std::vector<ReceivedGame> RealGames() {
    std::ifstream file(QUELLORBIT_SOURCE_DIR "/tests/server/check/RealGames.txt");
    EXPECT_TRUE(file) << "cannot read RealGames.txt";
    std::vector<ReceivedGame> games;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ReceivedGame game;
        fields >> game.score >> game.timeDays >> game.tourStartUtc >> game.tourEndUtc >> game.log;
        EXPECT_TRUE(fields) << line;
        game.tourSeed = kRecordedSeed;
        games.push_back(game);
    }
    return games;
}

int64_t LevelsOf(const std::string& log) {
    ScoreLogReader reader;
    EXPECT_TRUE(reader.Read(log));
    int64_t levels = 0;
    for (const ScoreLogEntry& e : reader.Entries()) levels += e.code == ScoreLogReader::kLevelStart ? 1 : 0;
    return levels;
}

TEST(GameCheckTest, RealGamesAreAccepted) {
    std::vector<ReceivedGame> games = RealGames();
    ASSERT_GE(games.size(), 5u);
    for (const ReceivedGame& game : games) {
        SCOPED_TRACE(game.log.substr(0, 40));
        GameVerdict verdict = CheckGame(game);
        EXPECT_TRUE(verdict.accepted) << verdict.reason;
        EXPECT_EQ(verdict.reason, "");
        EXPECT_LE(game.score, ScoreBound::Max(LevelsOf(game.log)));
        EXPECT_GE(game.score, ScoreBound::Min(LevelsOf(game.log)));
    }
}

TEST(GameCheckTest, RealGamesSentToATournamentOfAnotherSeedAreRefused) {
    for (ReceivedGame game : RealGames()) {
        game.tourSeed = kRecordedSeed + 16000;
        GameVerdict verdict = CheckGame(game);
        EXPECT_FALSE(verdict.accepted);
        EXPECT_NE(verdict.reason.find("is not one the tournament's seed gives (17234 plus 0 to 15999)"),
                  std::string::npos)
            << verdict.reason;
    }
}

TEST(GameCheckTest, RealGamesAtTheEdgesOfTheirScoreBound) {
    for (ReceivedGame game : RealGames()) {
        int64_t levels = LevelsOf(game.log);
        SCOPED_TRACE(levels);
        game.score = ScoreBound::Max(levels);
        EXPECT_TRUE(CheckGame(game).accepted) << "at the bound";
        game.score = ScoreBound::Max(levels) + 1;
        GameVerdict verdict = CheckGame(game);
        EXPECT_FALSE(verdict.accepted) << "one above the bound";
        EXPECT_EQ(verdict.reason, "score " + std::to_string(game.score) + " is above " +
                                      std::to_string(game.score - 1) + ", the most that a game of " +
                                      std::to_string(levels) + " levels can reach");
        game.score = ScoreBound::Min(levels);
        EXPECT_TRUE(CheckGame(game).accepted) << "the level bonuses alone";
        game.score = ScoreBound::Min(levels) - 1;
        verdict = CheckGame(game);
        EXPECT_FALSE(verdict.accepted) << "one below the level bonuses";
        EXPECT_NE(verdict.reason.find("is below"), std::string::npos) << verdict.reason;
    }
}

TEST(GameCheckTest, TheBoundOfASingleLevelGame) {
    // Level 1 from 100 s to 200 s after the start; recorded a second later.
    ReceivedGame game{"A164/A62A/22/A5C8/", 6050, 201.0 / 86400, 1767268740, 1767268740 + 7 * 86400};
    EXPECT_TRUE(CheckGame(game).accepted);
    game.score = 6051;
    EXPECT_EQ(CheckGame(game).reason, "score 6051 is above 6050, the most that a game of 1 level can reach");
    game.score = 0;
    EXPECT_TRUE(CheckGame(game).accepted) << "a game without a point";
    game.score = -1;
    EXPECT_EQ(CheckGame(game).reason, "the score is negative");
}

// A tournament of seven days; the template game plays level 1 from 100 s to 200 s after its
// start, with two moves and a pause from 110 s to 115 s, and is recorded at 201 s.
constexpr int64_t kStart = 1767268740;
constexpr int64_t kDays = 7;
constexpr const char* kGood = "A164/A62A/9/22/A3A/A4F/3B/A5C8/";

struct LogCase {
    const char* name;
    const char* log;
    double dateSeconds;  // the game's date in seconds after the tournament's start
    const char* reason;  // a part of the reason; nullptr when the game is accepted
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class GameCheckLogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(GameCheckLogTest, Verdict) {
    const LogCase& c = GetParam();
    ReceivedGame game{c.log, 100, c.dateSeconds / 86400, kStart, kStart + kDays * 86400};
    GameVerdict verdict = CheckGame(game);
    if (!c.reason) {
        EXPECT_TRUE(verdict.accepted) << verdict.reason;
        EXPECT_EQ(verdict.reason, "");
        return;
    }
    EXPECT_FALSE(verdict.accepted);
    EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
}

// The forged logs sent to the server before it checked seeds and level times.
std::string Repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}
const std::string kFortyEmptyLevels = Repeat("A11/A61/A51/", 40);
const std::string kRealGameWithEmptyLevels = std::string(kGood) + "A1CA/A62B/A5CA/A1CC/A62C/A5CC/";

// 604800 s = 93A80: the tournament's length. FFFFFFF6 = -10, FFFFFFF5 = -11, FFFFFE20 = -480.
// The seeds: 2A = 42, 3E7F = 15999, 3E80 = 16000 (the tournament's seed is 0 here).
const LogCase kLogCases[] = {
    // Accepted.
    {"Template", kGood, 201, nullptr},
    {"EveryColumnEdge", "A164/A62A/9/22/3B/54/6D/A5C8/", 201, nullptr},
    {"MovesWhilePaused", "A164/A62A/A3A/9/22/A4F/A5C8/", 201, nullptr},
    {"PauseBetweenLevels", "A164/A62A/A5C8/A364/A465/A1CA/A62B/9/A5D0/", 209, nullptr},
    {"EverythingInOneSecondWithAMove", "A10/A60/A30/9/A40/A50/", 0, nullptr},
    {"AMovelessLevelOfOneFall", "A164/A62A/A56C/", 109, nullptr},
    {"LevelsTwoSecondsApart", "A164/A62A/9/A5C8/A1CA/A62B/9/A5CA/", 203, nullptr},
    {"StartJustBeforeTheTournamentByTheClockSlack", "A1FFFFFFF6/A62A/9/A5FFFFFFF6/", -10, nullptr},
    {"EndJustAfterTheTournamentByTheClockSlack", "A193A80/A62A/A593BAC/", 604800 + 300, nullptr},
    {"DateFiveMinutesAfterTheLastEnd", kGood, 500, nullptr},
    {"DateRoundedJustBelowTheLastEnd", kGood, 199.5, nullptr},
    {"SeedsAtTheEdgesOfTheirRange", "A164/A60/9/A5C8/A1CA/A63E7F/9/A5CA/", 203, nullptr},
    // Forgeries: levels that no game plays, seeds no game makes, a game before the start.
    {"FortyEmptyLevelsAtOneSecond", kFortyEmptyLevels.c_str(), 1,
     "level 1 lasts 0 s without a move, less than one ball takes to fall (8 s) (item 3)"},
    {"EmptyLevelsAfterARealOne", kRealGameWithEmptyLevels.c_str(), 205, "level 2 lasts 0 s without a move"},
    {"AMovelessLevelShorterThanAFall", "A164/A62A/A56B/", 108, "level 1 lasts 7 s without a move"},
    {"ALevelStartingTooSoonAfterTheLast", "A164/A62A/9/A5C8/A1C9/A62B/9/A5CA/", 203,
     "level 2 starts 1 s after level 1 ended, sooner than the game starts a level (2 s) (item 5)"},
    {"ASeedAboveTheRange", "A164/A63E80/9/A5C8/", 201,
     "the seed of level 1 (16000) is not one the tournament's seed gives (0 plus 0 to 15999) (item 2)"},
    {"ASeedOfAnotherTournament", "A164/A6FFFFFFFF/9/A5C8/", 201, "the seed of level 1 (4294967295)"},
    {"PlayedEightMinutesBeforeTheStart", "A1FFFFFE20/A62A/9/A5FFFFFE30/", -464,
     "level 1 starts -480 s after the tournament's start"},
    // The log does not read.
    {"Empty", "", 0, "the score log is empty"},
    {"NoClosingSlash", "A164/A62A/A5C8", 201, "item 3 of the score log has no closing"},
    {"LowerCase", "a164/A62A/A5C8/", 201, "not an upper-case hexadecimal digit"},
    {"CodeWithoutValue", "A164/A6/A5C8/", 201, "without a value"},
    // Unknown codes.
    {"UnknownA2", "A164/A62A/A21/A5C8/", 201, "unknown code A2 (item 3)"},
    {"UnknownFF", "A164/A62A/FF0/A5C8/", 201, "unknown code FF"},
    {"Unknown80", "801/A164/A62A/A5C8/", 201, "unknown code 80 (item 1)"},
    // Moves.
    {"MoveToX10", "A164/A62A/A/A5C8/", 201, "a move to x 10, which is not a column's left edge (item 3)"},
    {"MoveToX8", "A164/A62A/8/A5C8/", 201, "a move to x 8,"},
    {"MoveToX110", "A164/A62A/6E/A5C8/", 201, "a move to x 110,"},
    {"MoveToX0", "A164/A62A/0/A5C8/", 201, "a move to x 0,"},
    {"MoveBeforeTheFirstLevel", "9/A164/A62A/A5C8/", 201, "a move outside a level (item 1)"},
    {"MoveBetweenLevels", "A164/A62A/A5C8/9/A1CA/A62B/A5D0/", 209, "a move outside a level (item 4)"},
    {"MoveAfterTheLastLevel", "A164/A62A/A5C8/9/", 201, "a move outside a level"},
    // Levels out of order.
    {"NoLevel", "A3A/A4F/", 201, "a pause before the first level"},
    {"EndWithoutStart", "A5C8/", 201, "a level ends that has not started (item 1)"},
    {"StartWithoutSeed", "A164/9/A5C8/", 201, "the start of level 1 is not followed by its seed (item 2)"},
    {"StartThenEnd", "A164/A5C8/", 201, "not followed by its seed"},
    {"SeedOutsideAStart", "A164/A62A/A61/A5C8/", 201, "a seed that does not follow a level start (item 3)"},
    {"SeedFirst", "A61/A164/A62A/A5C8/", 201, "a seed that does not follow a level start (item 1)"},
    {"StartInsideALevel", "A164/A62A/A170/A62B/A5C8/", 201, "level 2 starts before level 1 ended (item 3)"},
    {"TwoEnds", "A164/A62A/A5C8/A5C9/", 201, "a level ends that has not started (item 4)"},
    {"NeverEnds", "A164/A62A/9/", 201, "the score log ends inside level 1, which never ended"},
    {"SecondNeverEnds", "A164/A62A/A5C8/A1CA/A62B/", 201, "ends inside level 2"},
    {"PauseWhilePaused", "A164/A62A/A3A/A3B/A4F/A5C8/", 201, "a pause while the game is paused (item 4)"},
    {"ResumeWithoutPause", "A164/A62A/A4F/A5C8/", 201, "a resume without a pause (item 3)"},
    {"EndWhilePaused", "A164/A62A/A3A/A5C8/", 201, "level 1 ends while the game is paused (item 4)"},
    {"StartWhilePaused", "A164/A62A/A5C8/A364/A1CA/A62B/A5D0/", 209,
     "a level starts while the game is paused"},
    {"EndsPaused", "A164/A62A/A5C8/A364/", 201, "the score log ends while the game is paused"},
    // Times going backwards.
    {"EndBeforeStart", "A1C8/A62A/A564/", 201, "level 1 ends at 100 s, before the time before it (200 s)"},
    {"PauseBeforeTheLevelStart", "A164/A62A/A3FFFFFFFF/A4F/A5C8/", 201, "a pause comes at 99 s"},
    {"ResumeBeforePause", "A164/A62A/A3F/A4A/A5C8/", 201,
     "a resume comes at 110 s, before the time before it"},
    {"EndBeforeResume", "A164/A62A/A3A/A464/A5C7/", 199,
     "level 1 ends at 199 s, before the time before it (200 s)"},
    {"LevelStartsBeforeThePreviousEnded", "A164/A62A/A5C8/A1C0/A62B/A5D0/", 209, "times go backwards"},
    // Times outside the tournament.
    {"StartLongBeforeTheTournament", "A1FFFFF000/A62A/A5C8/", 201,
     "level 1 starts -4096 s after the tournament's start, outside the tournament (0 to 604800 s)"},
    {"StartBeforeTheSlack", "A1FFFFFFF5/A62A/A5C8/", 201, "level 1 starts -11 s"},
    {"EndAfterTheSlack", "A193A80/A62A/A593BAD/", 604800 + 301,
     "level 1 ends 605101 s after the tournament's start"},
    {"PauseAfterTheTournament", "A193A80/A62A/A31000/A41001/A593A81/", 604801,
     "a pause comes 608896 s after the tournament's start"},
    // The game's date against the end of its last level.
    {"DateAnHourAfterTheLastEnd", kGood, 201 + 3600,
     "the game's date (3801 s after the tournament's start) does not follow the end of its last level (200 "
     "s)"},
    {"DateBeforeTheLastEnd", kGood, 198, "does not follow the end of its last level"},
    {"DateADayLater", kGood, 86400 + 201, "does not follow"},
    {"DateBeforeTheTournament", kGood, -86400, "does not follow"},
};

INSTANTIATE_TEST_SUITE_P(Logs, GameCheckLogTest, ::testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GameCheckTest, LevelSeedsCountFromTheTournamentsSeedAndWrapAround) {
    // The tournament's seed 0xFFFFF000 plus 0 to 15999 wraps past 2^32 to 0x2E7F.
    struct {
        const char* seed;
        bool accepted;
    } const kSeeds[] = {{"FFFFF000", true}, {"FFFFFFFF", true},  {"0", true},        {"2E7F", true},
                        {"2E80", false},    {"FFFFEFFF", false}, {"80000000", false}};
    for (const auto& c : kSeeds) {
        ReceivedGame game{"A164/A6" + std::string(c.seed) + "/9/A5C8/",
                          100,
                          201.0 / 86400,
                          kStart,
                          kStart + kDays * 86400,
                          0xFFFFF000u};
        EXPECT_EQ(CheckGame(game).accepted, c.accepted) << c.seed << ": " << CheckGame(game).reason;
    }
}

TEST(GameCheckTest, ServerSideFaultsAreNamed) {
    ReceivedGame game{kGood, 100, 201.0 / 86400, kStart, kStart - 1};
    EXPECT_EQ(CheckGame(game).reason, "the tournament ends before it starts");
    game.tourEndUtc = kStart + 86400;
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        game.timeDays = bad;
        EXPECT_EQ(CheckGame(game).reason, "the game's time is not a number");
    }
}

}  // namespace
