// ScoreKeeper: counters and rules of points, levels and the ball stock.
#include "game/ScoreKeeper.h"

#include <limits>

#include "game/Board.h"

using namespace BoardGeometry;

int32_t ScoreKeeper::SaturatingAdd(int32_t a, int32_t b) {
    // Summed in 64 bits, where two 32-bit values cannot overflow, then held to the range.
    int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

void ScoreKeeper::StartGame(int32_t best) {
    m_score = 0;
    m_best = best;
    m_remaining = kStartingStock;
    m_levelIndex = 0;
}

int32_t ScoreKeeper::AddPoints(int32_t points) {
    m_score = SaturatingAdd(m_score, points);
    FollowScore();
    return m_score;
}

int32_t ScoreKeeper::BurstPoints(const Board& board) {
    int32_t sum = 0;
    for (int32_t column = 0; column < kColumns; ++column)
        for (int32_t row = 0; row < kRows; ++row)
            if (board.IsMarked(column, row)) sum += BurstValue(column);
    return sum;
}

std::optional<int32_t> ScoreKeeper::EmptyBoardBonus(const Board& board) const {
    if (board.OccupiedCount() != 0) return std::nullopt;
    return m_score / 2;
}

void ScoreKeeper::TakeBall() {
    if (m_remaining > 0) --m_remaining;
}

void ScoreKeeper::AddBalls(int32_t count) {
    m_remaining = SaturatingAdd(m_remaining, count);
}

int32_t ScoreKeeper::BallsForLevel() const {
    return FirstLevel() ? kFirstLevelBalls : kLaterLevelBalls;
}

LevelOutcome ScoreKeeper::CheckLevelEnd(const Board& board) const {
    int32_t topFilled = 0, goalRowEmpty = 0;
    for (int32_t column = 0; column < kColumns; ++column) {
        if (!board.Cell(column, 0).IsEmpty()) ++topFilled;
        if (board.Cell(column, kGoalRow).IsEmpty()) ++goalRowEmpty;
    }
    if (topFilled == kColumns || !board.Cell(kLaunchColumn, 0).IsEmpty()) return LevelOutcome::kGameOver;
    // Each column must be clear above the goal line or full to the top; a landing that does it
    // wins the level even with the stock used up.
    if (topFilled + goalRowEmpty == kColumns) return LevelOutcome::kComplete;
    return m_remaining == 0 ? LevelOutcome::kGameOver : LevelOutcome::kGoesOn;
}

int32_t ScoreKeeper::CompleteLevel() {
    ++m_levelIndex;
    return LevelBonus(m_levelIndex);
}

void ScoreKeeper::SetScore(int32_t score) {
    m_score = score;
    FollowScore();
}

void ScoreKeeper::FollowScore() {
    if (m_best < m_score) m_best = m_score;
}
