// ReplayWriter: records a game as it is played, straight into the replay body's compact form.
//
// Provides: the header, given at the start; BeginFrame at every wait of the frame loop (the tick
// and local time the logic reads until the next one); AddInput for every event the logic
// consumes, in order. Frame 0 is open from the start (the header's tick and local time).
// No allocation on those calls: the record buffer is reserved up front for kReplayReserveMinutes
// of play at the loop's fastest pace; past that it doubles, once per such stretch (amortised and
// rare), and ReserveAhead lets the recorder grow it at a calm moment instead (a level's start).
// At the limits of a replay (kReplayMaxFrames, kReplayMaxInputs, kReplayMaxBodyBytes) it stops
// recording and says so: Overflowed(), and ReplayCodec::Encode refuses it.
// Leaves out: compression and the file's framing (ReplayCodec). One thread: the frame loop's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "replay/Replay.h"

// The play a fresh writer holds without growing, and the bytes that takes: a frame is 1 byte at
// the usual pace, an input about 6, a new second of local time 2 or 3.
constexpr int32_t kReplayReserveMinutes = 30;
constexpr size_t kReplayReserveBytes = 256u << 10;

class ReplayWriter {
public:
    // Starts a recording; the settings are put in name order. A header that does not keep the
    // limits of a replay is refused by ReplayCodec::Encode, with its reason.
    explicit ReplayWriter(ReplayHeader header, size_t reserveBytes = kReplayReserveBytes);

    // A wait of the frame loop: the tick and the local time the logic reads from now on.
    void BeginFrame(int32_t tick, int32_t localTime);
    // An input consumed in the current frame; reads come in order (asserted).
    void AddInput(const ReplayInput& input);

    // Grows the buffer, when needed, so that `bytes` more fit without growing in a frame.
    void ReserveAhead(size_t bytes);

    const ReplayHeader& Header() const { return m_header; }
    // The records so far (the body after its header).
    std::span<const uint8_t> Records() const { return m_records; }
    size_t FrameCount() const { return m_frames; }
    size_t InputCount() const { return m_inputs; }
    size_t Capacity() const { return m_records.capacity(); }
    // A limit was reached: the frames and inputs after it were not recorded.
    bool Overflowed() const { return m_overflowed; }

private:
    bool Room(size_t bytes);

    ReplayHeader m_header;
    std::vector<uint8_t> m_records;
    size_t m_frames = 1;
    size_t m_inputs = 0;
    int32_t m_tick = 0;
    int32_t m_localTime = 0;
    uint16_t m_lastAt = 0;
    bool m_overflowed = false;
};
