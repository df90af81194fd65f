// RealGame: one real game, recorded through the game's scene, for the tests that send a game
// the checks must accept: its log, its date in days from its tournament's start (the tournament
// lasted seven days) and the tournament seed it was played with (its levels' seeds come from it).
#pragma once

#include <cstdint>

namespace RealGame {

constexpr const char* kDays = "5.002581";
constexpr double kDaysValue = 5.002581;
constexpr uint32_t kSeed = 1234;
constexpr const char* kLog =
    "A169782/A62F2A/3B/3B/22/54/54/3B/22/3B/3B/A56978F/A169792/A6306A/22/9/54/54/3B/22/3B/6D/9/"
    "3B/22/3B/22/54/3B/A5697A7/A1697AA/A611CA/9/9/22/3B/3B/54/54/3B/22/22/6D/9/A5697BB/A1697BE/"
    "A6217E/54/22/54/3B/54/54/54/3B/22/3B/22/3B/3B/3B/6D/3B/22/54/3B/54/3B/3B/6D/6D/22/6D/22/6D"
    "/22/A5697E4/A1697E7/A6433E/22/54/54/54/3B/A5697EF/A1697F2/A62F02/3B/54/6D/3B/A5697F8/A1697"
    "FB/A614AE/3B/6D/9/9/6D/54/22/22/54/54/54/54/3B/6D/54/3B/9/A569814/A169817/A641EA/3B/6D/54/"
    "6D/3B/9/9/6D/3B/54/3B/9/9/3B/3B/9/A56982E/A169831/A62A02/3B/3B/3B/54/6D/3B/6D/6D/6D/22/A56"
    "983F/A169842/A6311E/9/3B/54/6D/54/3B/3B/54/3B/22/3B/54/54/22/6D/6D/6D/3B/54/3B/A56985E/";

}  // namespace RealGame
