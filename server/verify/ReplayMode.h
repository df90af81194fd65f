// ReplayMode: whether a tournament's table takes only verified games, and the mode's texts.
//
//   required   a game counts only once the server has re-played its replay to the same score
//   preferred  every accepted game counts; verified ones are marked as such
//   off        replays are neither asked for nor kept (the tournament protocol alone)
#pragma once

#include <optional>
#include <string_view>

enum class ReplayMode { kOff, kPreferred, kRequired };

// "off", "preferred", "required": as stored and typed.
const char* ReplayModeText(ReplayMode mode);
// The mode a text names, or none.
std::optional<ReplayMode> ParseReplayMode(std::string_view text);
