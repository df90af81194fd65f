// ReplayStore: the texts of the replay states.
#include "server/verify/ReplayStore.h"

namespace {

// Translates replay states to their stored texts and back through one table; the SQL store writes
// and compares these texts, so changing one would orphan rows already stored. An unlisted state
// reads as "refused", an unknown text as none.
struct StateName {
    ReplayState state;
    const char* text;
};

constexpr StateName kStateNames[] = {
    {ReplayState::kPending, "pending"},
    {ReplayState::kVerified, "verified"},
    {ReplayState::kRefused, "refused"},
    {ReplayState::kUnverifiable, "unverifiable"},
};

}  // namespace

const char* ReplayStateText(ReplayState state) {
    for (const StateName& name : kStateNames) {
        if (name.state == state) return name.text;
    }
    return "refused";
}

std::optional<ReplayState> ParseReplayState(const std::string& text) {
    for (const StateName& name : kStateNames) {
        if (text == name.text) return name.state;
    }
    return std::nullopt;
}
