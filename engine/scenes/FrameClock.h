// FrameClock: the one place where the game's logic reads the tick count, the local time and the
// player's input, so that a game can be recorded as it is played and fed back exactly.
//
// Live (the default): Tick and LocalSeconds read the platform clock, and input reaches a scene's
// queue as the window thread queues it. Recording and replaying hold the clock: its tick and
// local time change only when a wait of the frame loop ends (FrameWaited, called by Scene at the
// start of every frame and after every frame a RunFor presents), and the window thread's input
// waits beside the queue until then (Scene::BeginFrame). Recording writes each such frame and
// each event handed over into a ReplayWriter; replaying takes both from a Replay instead and
// drops the window's input. So the logic sees the same ticks and the same events at the same
// points, and plays the same game.
//
// Threads: everything here is the frame loop's. The mode is changed only under the InputLock,
// which is what SceneStack::QueueInput holds on the window thread when it asks whether to hold
// an event back (HoldsInput).
// No allocation on Tick, LocalSeconds, FrameWaited or RecordInput: the writer reserves ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "replay/Replay.h"

class ReplayWriter;

enum class FrameClockMode { kLive, kRecording, kReplaying };

class FrameClock {
public:
    // The tick and local time (seconds, as LocalTimeSeconds gives them) the logic reads now.
    static int32_t Tick();
    static int32_t LocalSeconds();
    static FrameClockMode Mode();
    // The window thread's input waits for the next frame (recording or replaying); the caller
    // holds the InputLock.
    static bool HoldsInput();

    // The start of a recording: the frame's tick and local time, for the header.
    static void SampleStart(int32_t* tick, int32_t* localTime);
    // Records into `writer` (outlives the recording), from its header's start tick and time.
    static void StartRecording(ReplayWriter* writer);
    // Back to live; the writer holds the game.
    static void StopRecording();
    // Feeds `replay` (outlives the replaying) from its header's start.
    static void StartReplaying(const Replay* replay);
    static void StopReplaying();
    // Replaying was asked for a frame past the replay's last: every wait ends (HostQuitting).
    static bool ReplayEnded();
    // Ends replaying early (a watcher left): as if the replay had run out.
    static void EndReplay();
    // The replay's frame being fed, and how many there are.
    static size_t ReplayFrame();
    static size_t ReplayFrameCount();
    // The tick of a frame of the replay (the last one's past its end).
    static int32_t ReplayTickOf(size_t frame);

    // A wait of the frame loop has ended: holding, the next frame's tick and local time.
    static void FrameWaited();
    // Recording: an event handed to the logic in the current frame.
    static void RecordInput(int32_t type, int32_t x, int32_t y, int32_t tick);
    // Replaying: the events the logic takes in the current frame, in order.
    static std::span<const ReplayInput> ReplayedInputs();
};
