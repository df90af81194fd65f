// Replay: the decoded record of one game.
#include "replay/Replay.h"

#include <algorithm>

// Inputs lie in one flat list and each frame stores only the index of its first, so a frame ends
// where the next begins. Frame 0 is opened here, which AddInput's use of back() relies on.
Replay::Replay(ReplayHeader header) : m_header(std::move(header)) {
    std::sort(m_header.settings.begin(), m_header.settings.end(),
              [](const ReplaySetting& a, const ReplaySetting& b) { return a.name < b.name; });
    m_frames.push_back({.tick = m_header.startTick, .localTime = m_header.startLocalTime, .firstInput = 0});
}

int32_t Replay::Setting(std::string_view name, int32_t fallback) const {
    for (const ReplaySetting& setting : m_header.settings) {
        if (setting.name == name) return setting.value;
    }
    return fallback;
}

std::span<const ReplayInput> Replay::InputsOf(size_t frame) const {
    // The frame must exist. With frames starting at 0, 3 and 3 and five inputs, frame 1 is empty
    // and frame 2 gets the last two.
    const size_t first = m_frames[frame].firstInput;
    const size_t end = frame + 1 < m_frames.size() ? m_frames[frame + 1].firstInput : m_inputs.size();
    return std::span<const ReplayInput>(m_inputs).subspan(first, end - first);
}

bool Replay::AddFrame(int32_t tick, int32_t localTime) {
    if (m_frames.size() >= kReplayMaxFrames) return false;
    m_frames.push_back(
        {.tick = tick, .localTime = localTime, .firstInput = static_cast<uint32_t>(m_inputs.size())});
    return true;
}

bool Replay::AddInput(const ReplayInput& input) {
    if (m_inputs.size() >= kReplayMaxInputs) return false;
    // Order is checked only within the newest frame; its first input may have any at, and equal
    // values pass.
    if (m_inputs.size() > m_frames.back().firstInput && input.at < m_inputs.back().at) return false;
    m_inputs.push_back(input);
    return true;
}
