// ReplayMode: the one table between the modes and their texts.
#include "server/verify/ReplayMode.h"

namespace {

// Translates modes to texts and back through one table, so a new mode needs a single row there; an
// unlisted mode reads as "off", while an unknown text, including one in other case, gives none.
struct ModeName {
    ReplayMode mode;
    const char* text;
};

constexpr ModeName kModeNames[] = {
    {ReplayMode::kOff, "off"},
    {ReplayMode::kPreferred, "preferred"},
    {ReplayMode::kRequired, "required"},
};

}  // namespace

const char* ReplayModeText(ReplayMode mode) {
    for (const ModeName& name : kModeNames) {
        if (name.mode == mode) return name.text;
    }
    return "off";
}

std::optional<ReplayMode> ParseReplayMode(std::string_view text) {
    for (const ModeName& name : kModeNames) {
        if (text == name.text) return name.mode;
    }
    return std::nullopt;
}
