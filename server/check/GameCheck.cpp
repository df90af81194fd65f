// GameCheck: the checks of a received game (see GameCheck.h).
#include "server/check/GameCheck.h"

GameVerdict CheckGame(const ReceivedGame& game) {
    if (game.log.empty()) return {false, "the score log is empty"};
    return {true, {}};
}
