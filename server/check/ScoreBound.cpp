// ScoreBound: the score bounds of a game by its number of levels (derivation in ScoreBound.h).
#include "server/check/ScoreBound.h"

#include <algorithm>

namespace {

constexpr int64_t kFirstLevelBalls = 20;
constexpr int64_t kLaterLevelBalls = 15;
constexpr int64_t kStock = 100;
constexpr int64_t kStockPerLevel = 3;
constexpr int64_t kMaxBallValue = 50;
constexpr int64_t kLevelBonusStep = 50;

// The level bonuses of levels 1 to `completed`: 50 (1 + 2 + ... + C).
int64_t LevelBonuses(int64_t completed) {
    return kLevelBonusStep * completed * (completed + 1) / 2;
}

}  // namespace

int64_t ScoreBound::MaxBalls(int64_t levels) {
    int64_t completed = levels - 1;
    int64_t placed = kFirstLevelBalls + kLaterLevelBalls * completed;
    int64_t thrown = levels + kStock + kStockPerLevel * completed;
    return placed + thrown;
}

int64_t ScoreBound::Max(int64_t levels) {
    // Past this many levels the bound is above the ceiling whatever it is; it also keeps the
    // products below from overflowing.
    constexpr int64_t kLevelsPastCeiling = 100;
    if (levels >= kLevelsPastCeiling) return kCeiling;
    int64_t completed = levels - 1;
    int64_t bound = kMaxBallValue * MaxBalls(levels) + LevelBonuses(completed);
    for (int64_t i = 0; i < completed && bound < kCeiling; ++i) bound += bound / 2;
    return std::min(bound, kCeiling);
}

int64_t ScoreBound::Min(int64_t levels) {
    // Beyond this many completed levels the bonuses alone pass the ceiling; it also keeps the
    // product from overflowing.
    constexpr int64_t kCompletedPastCeiling = int64_t{1} << 21;
    return std::min(LevelBonuses(std::min(levels - 1, kCompletedPastCeiling)), kCeiling);
}
