// ScoreKeeper: the counters of a game and the rules that change them — points of a burst, the
// level and empty-board bonuses, the stock of balls, and the end of a level.
//
// Plain values in and out: no scene, no pictures, no time. The play screen asks it what a move
// is worth and what happens next, and shows its counters in its labels.
//
// The score and the best score are signed 32-bit; an addition that would carry either past the
// largest value stops there. The best score follows the score on every change of the score.
#pragma once

#include <cstdint>
#include <optional>

class Board;

// How a level stands after a landing and its burst cycle.
enum class LevelOutcome {
    kGoesOn,    // balls lie above the goal line and the stock allows another throw
    kComplete,  // every column is clear above the goal line or full to the top
    kGameOver,  // the board is full at the top, the launch column is blocked, or no ball is left
};

class ScoreKeeper {
public:
    static constexpr int32_t kFirstLevelBalls = 20;
    static constexpr int32_t kLaterLevelBalls = 15;
    static constexpr int32_t kStartingStock = 100;
    static constexpr int32_t kExtraBalls = 3;

    // Points of one bursting ball in the column (0 = leftmost).
    static constexpr int32_t BurstValue(int32_t column) { return 10 * (column + 1); }
    // Points for completing level number `level` (1 for the first).
    static constexpr int32_t LevelBonus(int32_t level) { return 50 * level; }
    // a + b, held at the largest (or smallest) signed 32-bit value instead of overflowing.
    static int32_t SaturatingAdd(int32_t a, int32_t b);

    // A new game: score 0, a full stock, the first level; `best` is the best stored score.
    void StartGame(int32_t best);

    // Adds points to the score (burst values, bonuses); the best follows. Returns the score.
    int32_t AddPoints(int32_t points);
    // Sum of the burst values of the marked balls on the board.
    static int32_t BurstPoints(const Board& board);
    // The empty-board bonus due now: half the score when no cell is occupied, otherwise none.
    std::optional<int32_t> EmptyBoardBonus(const Board& board) const;

    // A new ball is thrown (not the first of a level): it comes from the stock while any is left.
    void TakeBall();
    // Extra balls arrive in the stock.
    void AddBalls(int32_t count);

    // Balls to place when the current level starts: on a cleared board for the first level,
    // on top of what is left for every later one.
    int32_t BallsForLevel() const;
    // Whether the current level is the first of the game (its board starts cleared).
    bool FirstLevel() const { return m_levelIndex == 0; }
    // Decides the level after a landing and its burst cycle.
    LevelOutcome CheckLevelEnd(const Board& board) const;
    // The level was completed: the next one becomes current. Returns its level bonus.
    int32_t CompleteLevel();

    int32_t Score() const { return m_score; }
    int32_t BestScore() const { return m_best; }
    int32_t Remaining() const { return m_remaining; }
    int32_t LevelIndex() const { return m_levelIndex; }
    // The level number shown (1 for the first level).
    int32_t LevelNumber() const { return m_levelIndex + 1; }

    // Sets the score directly (positions set up by tests and benchmarks); the best follows.
    void SetScore(int32_t score);
    // Sets the stock directly (positions set up by tests and benchmarks).
    void SetRemaining(int32_t remaining) { m_remaining = remaining; }
    // The score counter back to 0 when the game's objects are cleaned up; the best stays.
    void ClearScore() { m_score = 0; }

private:
    void FollowScore();

    int32_t m_score = 0;
    int32_t m_best = 0;
    int32_t m_remaining = kStartingStock;
    int32_t m_levelIndex = 0;
};
