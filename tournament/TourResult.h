// TourResult: the outcome of one tournament service command.
#pragma once

#include <cstdint>

enum class TourResult : int32_t {
    Ok = 0,           // done (also: nothing needed sending)
    Expired = 1,      // "EXPIRED"
    GameInvalid = 2,  // "GAME_INVALID"
    Failed = 3,       // the request failed, no "STATE" field, or a state the command does not know
    LoginFailed = 4,  // "LOGIN_FAILED"
    UserLocked = 5,   // "USER_LOCKED"
    NoAlias = 6,      // "USER_NO_ALIAS" (the list command only)
    Unavailable = 9,  // "TOUR_UNAVAILABLE" or "GAME_UNAVAILABLE" (the game command only)
};
