// GameCheck: placeholder until the game checks land (refuses every game).
#include "server/check/GameCheck.h"

GameVerdict CheckGame(const ReceivedGame&) {
    return {false, "this build has no game checks yet"};
}
