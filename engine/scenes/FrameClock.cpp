// FrameClock: the held clock of recorded and replayed games.
#include "engine/scenes/FrameClock.h"

#include <atomic>

#include "engine/scenes/InputEvent.h"
#include "platform/Clock.h"
#include "replay/ReplayWriter.h"

namespace {

// Written under the InputLock on the frame loop; read there freely and on the window thread
// under the lock.
std::atomic<FrameClockMode> g_mode{FrameClockMode::kLive};

// The frame loop's own.
int32_t g_tick = 0;
int32_t g_localTime = 0;
// Both pointers are borrowed and never deleted here. Starting one mode clears the other's pointer.
ReplayWriter* g_writer = nullptr;
const Replay* g_replay = nullptr;
size_t g_frame = 0;
bool g_ended = false;

// Takes the InputLock itself, so no caller may already hold it: the mutex behind it is not
// recursive.
void SetMode(FrameClockMode mode) {
    InputLock lock;
    g_mode.store(mode, std::memory_order_relaxed);
}

}  // namespace

int32_t FrameClock::Tick() {
    return Mode() == FrameClockMode::kLive ? GetTickCount() : g_tick;
}

int32_t FrameClock::LocalSeconds() {
    return Mode() == FrameClockMode::kLive ? LocalTimeSeconds() : g_localTime;
}

FrameClockMode FrameClock::Mode() {
    return g_mode.load(std::memory_order_relaxed);
}

bool FrameClock::HoldsInput() {
    return Mode() != FrameClockMode::kLive;
}

// Reads the same two clocks as a recorded frame in FrameWaited, so the header and the frames share
// one time base.
void FrameClock::SampleStart(int32_t* tick, int32_t* localTime) {
    *tick = FrameWaitTick();
    *localTime = LocalTimeSeconds();
}

// The writer and the held clock are set before the mode changes, so that recording is never on
// without them. StopRecording goes the other way round: live first, then the pointer.
void FrameClock::StartRecording(ReplayWriter* writer) {
    g_writer = writer;
    g_replay = nullptr;
    g_tick = writer->Header().startTick;
    g_localTime = writer->Header().startLocalTime;
    SetMode(FrameClockMode::kRecording);
}

void FrameClock::StopRecording() {
    if (Mode() != FrameClockMode::kRecording) return;
    SetMode(FrameClockMode::kLive);
    g_writer = nullptr;
}

// Frame 0 is current at once, under the header's tick and time; the first FrameWaited moves on to
// frame 1.
void FrameClock::StartReplaying(const Replay* replay) {
    g_writer = nullptr;
    g_replay = replay;
    g_frame = 0;
    g_ended = false;
    g_tick = replay->Header().startTick;
    g_localTime = replay->Header().startLocalTime;
    SetMode(FrameClockMode::kReplaying);
}

void FrameClock::StopReplaying() {
    if (Mode() != FrameClockMode::kReplaying) return;
    SetMode(FrameClockMode::kLive);
    g_replay = nullptr;
}

// The mode is tested too because g_ended stays set after StopReplaying, and a live game must not
// see it.
bool FrameClock::ReplayEnded() {
    return Mode() == FrameClockMode::kReplaying && g_ended;
}

void FrameClock::EndReplay() {
    g_ended = true;
}

size_t FrameClock::ReplayFrame() {
    return g_frame;
}

size_t FrameClock::ReplayFrameCount() {
    return g_replay ? g_replay->FrameCount() : 0;
}

// With 3 frames, asking for frame 3 gives frame 2's tick. The empty case goes first, since the
// count minus 1 would wrap around.
int32_t FrameClock::ReplayTickOf(size_t frame) {
    if (!g_replay || g_replay->FrameCount() == 0) return g_tick;
    if (frame >= g_replay->FrameCount()) frame = g_replay->FrameCount() - 1;
    return g_replay->Frame(frame).tick;
}

void FrameClock::FrameWaited() {
    switch (Mode()) {
        case FrameClockMode::kLive:
            return;
        case FrameClockMode::kRecording:
            // Sampled once per frame: the values written to the replay are the very ones the logic
            // reads until the next wait.
            g_tick = FrameWaitTick();
            g_localTime = LocalTimeSeconds();
            g_writer->BeginFrame(g_tick, g_localTime);
            return;
        case FrameClockMode::kReplaying:
            // With 3 frames, the wait after frame 2 ends the replay (2 + 1 >= 3); the frame index
            // and the clock stay on the last frame.
            if (g_frame + 1 >= g_replay->FrameCount()) {
                g_ended = true;
                return;
            }
            ++g_frame;
            g_tick = g_replay->Frame(g_frame).tick;
            g_localTime = g_replay->Frame(g_frame).localTime;
            return;
    }
}

void FrameClock::RecordInput(int32_t type, int32_t x, int32_t y, int32_t tick) {
    if (Mode() != FrameClockMode::kRecording || type < kReplayFirstInputKind || type > kReplayLastInputKind)
        return;
    const auto kind = static_cast<ReplayInputKind>(type);
    // Only pointer inputs keep y; the others carry their value in x alone.
    g_writer->AddInput(
        ReplayInput{.kind = kind, .at = 0, .tick = tick, .x = x, .y = IsPointerInput(kind) ? y : 0});
}

// Empty once the replay has ended: g_frame still names the last frame, whose events would
// otherwise be handed over again at every further wait.
std::span<const ReplayInput> FrameClock::ReplayedInputs() {
    if (Mode() != FrameClockMode::kReplaying || g_ended) return {};
    return g_replay->InputsOf(g_frame);
}
