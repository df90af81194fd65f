// GameCheck: the checks of a received game, in the order they run:
//   1. the tournament window and the game's date are numbers that make sense;
//   2. the log reads (ScoreLogReader);
//   3. walking the entries in order: every code is known, levels start (followed at once by
//      their seed, which the tournament's seed could give) and end in turn, pauses and resumes
//      alternate, moves come inside a level and go to a column's left edge, times lie inside the
//      tournament and never go backwards, a level without a move lasts as long as one untouched
//      fall, and a level starts no sooner after the last one ended than the game can start it;
//   4. the log ends after the end of a level, and the game's date follows that end;
//   5. the score lies between ScoreBound's Min and Max for the number of levels.
// The first fault found is the reason; items are numbered from 1 as the admin counts them.
#include "server/check/GameCheck.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "server/check/ScoreBound.h"
#include "server/check/ScoreLogReader.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// How far a time in the log may lie after the tournament's end, and how long after the end of
// its last level a game's date may lie. A finished game is recorded a second or two after its
// last level ended (the game-over message); five minutes covers that with room for a slow or
// stalled device, and still refuses a log moved to another day.
constexpr int64_t kClockSlackSeconds = 300;
// How far a time in the log may lie before the tournament's start. The game's base is its own
// copy of the start, made from the start in days relative to the moment of the list reply: its
// clock read after the reply arrived, in whole seconds, puts the base a second or two late, and
// the log's times as much early. Only that; a game played before the start is refused.
constexpr int64_t kStartSlackSeconds = 10;
// A ball that is never moved falls for 8 s, and every level lands at least one ball before it
// ends: a level without a move lasts at least this long (whole seconds of a steady clock).
constexpr int64_t kUntouchedFallSeconds = 8;
// From a level's end to the next level's start the game flies the bonuses in (1.2 s), places
// the new balls (0.3 s) and throws the first one (0.61 s); only the level message can be cut
// short by a tap.
constexpr int64_t kLevelGapSeconds = 2;
// A level's seed is the tick count modulo this plus the tournament's seed (a 32-bit sum).
constexpr uint32_t kSeedSpan = 16000;
// The screen x of each column's left edge: the values a move may carry.
constexpr int32_t kColumnX[] = {9, 34, 59, 84, 109};

// Where the walk through the log stands.
enum class Phase {
    kBetweenLevels,        // before the first level or after a level's end
    kAwaitingSeed,         // right after a level start
    kInLevel,              // playing
    kPausedInLevel,        // paused while playing
    kPausedBetweenLevels,  // paused after a level's end, before the next starts
};

std::string Hex(int32_t code) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    uint32_t v = static_cast<uint32_t>(code);
    do {
        text.insert(text.begin(), kDigits[v % 16]);
        v /= 16;
    } while (v != 0);
    return text;
}

bool IsColumnX(int32_t x) {
    for (int32_t columnX : kColumnX) {
        if (x == columnX) return true;
    }
    return false;
}

GameVerdict Refuse(std::string reason) {
    return {false, std::move(reason)};
}

// Walks the entries; fills `levels` and `lastEnd` (seconds after the base) when it accepts.
class LogWalk {
public:
    LogWalk(int64_t duration, uint32_t tourSeed, const std::vector<ScoreLogEntry>& entries)
        : m_duration(duration), m_tourSeed(tourSeed), m_entries(entries) {}

    // Empty when the log's entries make a game; else the reason.
    std::string Run() {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            m_item = i + 1;
            std::string fault = Step(m_entries[i]);
            if (!fault.empty()) return fault;
        }
        switch (m_phase) {
            case Phase::kBetweenLevels:
                return m_levels == 0 ? "the score log holds no level" : "";
            case Phase::kPausedBetweenLevels:
                return "the score log ends while the game is paused";
            default:
                return "the score log ends inside level " + std::to_string(m_levels) + ", which never ended";
        }
    }

    int64_t Levels() const { return m_levels; }
    int64_t LastEnd() const { return m_lastEnd; }

private:
    std::string At() const { return " (item " + std::to_string(m_item) + ")"; }

    std::string Step(const ScoreLogEntry& entry) {
        if (m_phase == Phase::kAwaitingSeed && entry.code != ScoreLogReader::kSeed) {
            return "the start of level " + std::to_string(m_levels) + " is not followed by its seed" + At();
        }
        if (entry.code < ScoreLogReader::kFirstValueCode) return Move(entry.code);
        switch (entry.code) {
            case ScoreLogReader::kLevelStart:
                return LevelStart(entry.value);
            case ScoreLogReader::kSeed:
                return Seed(entry.value);
            case ScoreLogReader::kLevelEnd:
                return LevelEnd(entry.value);
            case ScoreLogReader::kPause:
                return Pause(entry.value);
            case ScoreLogReader::kResume:
                return Resume(entry.value);
            default:
                return "unknown code " + Hex(entry.code) + At();
        }
    }

    std::string Move(int32_t x) {
        if (m_phase != Phase::kInLevel && m_phase != Phase::kPausedInLevel)
            return "a move outside a level" + At();
        if (!IsColumnX(x))
            return "a move to x " + std::to_string(x) + ", which is not a column's left edge" + At();
        ++m_movesInLevel;
        return {};
    }

    std::string Seed(int32_t value) {
        if (m_phase != Phase::kAwaitingSeed) return "a seed that does not follow a level start" + At();
        uint32_t seed = static_cast<uint32_t>(value);
        if (seed - m_tourSeed >= kSeedSpan) {
            return "the seed of level " + std::to_string(m_levels) + " (" + std::to_string(seed) +
                   ") is not one the tournament's seed gives (" + std::to_string(m_tourSeed) + " plus 0 to " +
                   std::to_string(kSeedSpan - 1) + ")" + At();
        }
        m_phase = Phase::kInLevel;
        return {};
    }

    std::string LevelStart(int32_t value) {
        if (m_phase == Phase::kPausedBetweenLevels) return "a level starts while the game is paused" + At();
        if (m_phase != Phase::kBetweenLevels) {
            return "level " + std::to_string(m_levels + 1) + " starts before level " +
                   std::to_string(m_levels) + " ended" + At();
        }
        ++m_levels;
        std::string fault = Time(value, "level " + std::to_string(m_levels) + " starts");
        if (!fault.empty()) return fault;
        if (m_levels > 1 && value - m_lastEnd < kLevelGapSeconds) {
            return "level " + std::to_string(m_levels) + " starts " + std::to_string(value - m_lastEnd) +
                   " s after level " + std::to_string(m_levels - 1) +
                   " ended, sooner than the game starts a level (" + std::to_string(kLevelGapSeconds) +
                   " s)" + At();
        }
        m_levelStart = value;
        m_movesInLevel = 0;
        m_phase = Phase::kAwaitingSeed;
        return {};
    }

    std::string LevelEnd(int32_t value) {
        if (m_phase == Phase::kPausedInLevel) {
            return "level " + std::to_string(m_levels) + " ends while the game is paused" + At();
        }
        if (m_phase != Phase::kInLevel) return "a level ends that has not started" + At();
        std::string fault = Time(value, "level " + std::to_string(m_levels) + " ends");
        if (!fault.empty()) return fault;
        if (m_movesInLevel == 0 && value - m_levelStart < kUntouchedFallSeconds) {
            return "level " + std::to_string(m_levels) + " lasts " + std::to_string(value - m_levelStart) +
                   " s without a move, less than one ball takes to fall (" +
                   std::to_string(kUntouchedFallSeconds) + " s)" + At();
        }
        m_lastEnd = value;
        m_phase = Phase::kBetweenLevels;
        return {};
    }

    // Pause and resume times count from the last level start.
    std::string Pause(int32_t value) {
        if (m_phase == Phase::kPausedInLevel || m_phase == Phase::kPausedBetweenLevels) {
            return "a pause while the game is paused" + At();
        }
        if (m_levels == 0) return "a pause before the first level" + At();
        std::string fault = Time(m_levelStart + value, "a pause comes");
        if (!fault.empty()) return fault;
        m_phase = m_phase == Phase::kInLevel ? Phase::kPausedInLevel : Phase::kPausedBetweenLevels;
        return {};
    }

    std::string Resume(int32_t value) {
        if (m_phase != Phase::kPausedInLevel && m_phase != Phase::kPausedBetweenLevels) {
            return "a resume without a pause" + At();
        }
        std::string fault = Time(m_levelStart + value, "a resume comes");
        if (!fault.empty()) return fault;
        m_phase = m_phase == Phase::kPausedInLevel ? Phase::kInLevel : Phase::kBetweenLevels;
        return {};
    }

    // A time `t` (seconds after the base) must lie in the tournament and not before the last one.
    std::string Time(int64_t t, const std::string& what) {
        if (t < -kStartSlackSeconds || t > m_duration + kClockSlackSeconds) {
            return what + " " + std::to_string(t) +
                   " s after the tournament's start, outside the tournament (0 to " +
                   std::to_string(m_duration) + " s)" + At();
        }
        if (t < m_lastTime) {
            return what + " at " + std::to_string(t) + " s, before the time before it (" +
                   std::to_string(m_lastTime) + " s): times go backwards" + At();
        }
        m_lastTime = t;
        return {};
    }

    const int64_t m_duration;
    const uint32_t m_tourSeed;
    const std::vector<ScoreLogEntry>& m_entries;
    Phase m_phase = Phase::kBetweenLevels;
    size_t m_item = 0;
    int64_t m_levels = 0;
    int64_t m_levelStart = 0;
    int64_t m_movesInLevel = 0;
    int64_t m_lastEnd = 0;
    int64_t m_lastTime = INT64_MIN;
};

}  // namespace

GameVerdict CheckGame(const ReceivedGame& game) {
    if (game.tourEndUtc < game.tourStartUtc) return Refuse("the tournament ends before it starts");
    if (!std::isfinite(game.timeDays)) return Refuse("the game's time is not a number");
    if (game.log.empty()) return Refuse("the score log is empty");

    ScoreLogReader reader;
    if (!reader.Read(game.log)) return Refuse(reader.Error());

    LogWalk walk(game.tourEndUtc - game.tourStartUtc, game.tourSeed, reader.Entries());
    std::string fault = walk.Run();
    if (!fault.empty()) return Refuse(fault);

    // The date is the moment the game was recorded, just after its last level ended.
    double date = game.timeDays * kSecondsPerDay;
    double lastEnd = static_cast<double>(walk.LastEnd());
    if (date < lastEnd - 1 || date > lastEnd + kClockSlackSeconds) {
        return Refuse("the game's date (" + std::to_string(std::llround(date)) +
                      " s after the tournament's start) does not follow the end of its last level (" +
                      std::to_string(walk.LastEnd()) + " s)");
    }

    int64_t levels = walk.Levels();
    std::string levelsText = std::to_string(levels) + (levels == 1 ? " level" : " levels");
    if (game.score < 0) return Refuse("the score is negative");
    int64_t max = ScoreBound::Max(levels);
    if (game.score > max) {
        return Refuse("score " + std::to_string(game.score) + " is above " + std::to_string(max) +
                      ", the most that a game of " + levelsText + " can reach");
    }
    int64_t min = ScoreBound::Min(levels);
    if (game.score < min) {
        return Refuse("score " + std::to_string(game.score) + " is below " + std::to_string(min) +
                      ", the level bonuses that a game of " + levelsText + " pays");
    }
    return {true, {}};
}
