// GameResults: the process-wide result of the last lost game.
#include "game/GameResults.h"

namespace GameResults {

bool topSeven = false;
int32_t lastEntryIndex = -1;

void Reset() {
    topSeven = false;
    lastEntryIndex = -1;
}

}  // namespace GameResults
