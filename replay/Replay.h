// Replay: the decoded record of one game, everything its logic took from outside.
//
// Provides: the header (the program version, the tournament, the game's start tick and local
// time, the settings that change play), and the frames: one per wait of the frame loop, each with
// the tick and the local time the logic reads until the next wait, and the input events it
// consumed in that frame, in order, with the read at which each was taken. Frame 0 is the game's
// start (the header's tick and local time); inputs consumed before the first wait belong to it.
// Also the limits every replay keeps, which the writer and the reader enforce alike.
// Leaves out: the byte form (ReplayCodec) and recording (ReplayWriter). Depends on the standard
// library only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The layout of the bytes; a reader refuses any other (docs/replay-format.md).
constexpr uint8_t kReplayFormatVersion = 1;

// Limits. A 20-minute game takes about 110 000 frames at the loop's fastest pace (90 per second),
// so the frame limit is over six hours of it.
constexpr size_t kReplayMaxFileBytes = 1u << 20;
constexpr size_t kReplayMaxBodyBytes = 8u << 20;
constexpr size_t kReplayMaxFrames = 1u << 21;
constexpr size_t kReplayMaxInputs = 1u << 20;
constexpr size_t kReplayMaxSettings = 16;
constexpr size_t kReplayMaxNameBytes = 32;       // a setting's name, the program version
constexpr uint32_t kReplayMaxReadIndex = 65535;  // ReplayInput::at

// The kinds of input, numbered as the engine's InputEventType numbers them.
enum class ReplayInputKind : uint8_t {
    kDown = 1,
    kUp = 2,
    kMove = 3,
    kChar = 4,     // x: the UTF-16 code unit
    kKeyDown = 5,  // x: the virtual key code
    kKeyUp = 6,
    kWheel = 7,  // x: the notches turned
};
constexpr uint8_t kReplayFirstInputKind = 1;
constexpr uint8_t kReplayLastInputKind = 7;

// Down, up and move carry a position; the other kinds carry one number in x and no y.
constexpr bool IsPointerInput(ReplayInputKind kind) {
    return kind == ReplayInputKind::kDown || kind == ReplayInputKind::kUp || kind == ReplayInputKind::kMove;
}

struct ReplayInput {
    ReplayInputKind kind = ReplayInputKind::kDown;
    // The frame's read of input at which the logic took this event (0 = the first read); the
    // events of one frame come in order, so their reads never go down.
    uint16_t at = 0;
    int32_t tick = 0;  // the tick the event carries (when it was queued)
    int32_t x = 0;     // logical coordinate, or the key code, code unit or notches
    int32_t y = 0;     // logical coordinate; 0 for the kinds without a position

    bool operator==(const ReplayInput&) const = default;
};

struct ReplayFrame {
    int32_t tick = 0;       // the tick count the logic reads in this frame
    int32_t localTime = 0;  // local time in seconds (as LocalTimeSeconds gives it)
    uint32_t firstInput = 0;

    bool operator==(const ReplayFrame&) const = default;
};

// A setting that changes play, by the name the hive stores it under ("BURST_BALLS").
struct ReplaySetting {
    std::string name;  // 1..kReplayMaxNameBytes of A-Z, 0-9 and _
    int32_t value = 0;

    bool operator==(const ReplaySetting&) const = default;
};

struct ReplayHeader {
    std::string programVersion;  // 1..kReplayMaxNameBytes printable ASCII bytes, no space
    uint32_t tournamentId = 0;   // 0 = the local table
    uint32_t tournamentSeed = 0;
    int32_t tournamentStart = 0;  // seconds, as the tournament record holds it
    int32_t startTick = 0;
    int32_t startLocalTime = 0;
    std::vector<ReplaySetting> settings;  // at most kReplayMaxSettings, names ascending

    bool operator==(const ReplayHeader&) const = default;
};

class Replay {
public:
    // A replay of one frame, the start; the settings are put in name order.
    explicit Replay(ReplayHeader header = {});

    const ReplayHeader& Header() const { return m_header; }
    // The value of a setting, or `fallback` when the replay does not hold it.
    int32_t Setting(std::string_view name, int32_t fallback) const;

    size_t FrameCount() const { return m_frames.size(); }
    const ReplayFrame& Frame(size_t index) const { return m_frames[index]; }
    // The inputs consumed in one frame, in order.
    std::span<const ReplayInput> InputsOf(size_t frame) const;
    size_t InputCount() const { return m_inputs.size(); }

    // Appends the next frame; false (and nothing changes) past kReplayMaxFrames.
    bool AddFrame(int32_t tick, int32_t localTime);
    // Appends an input to the last frame; false past kReplayMaxInputs or when its read comes
    // before the previous input's in the frame.
    bool AddInput(const ReplayInput& input);

    bool operator==(const Replay&) const = default;

private:
    ReplayHeader m_header;
    std::vector<ReplayFrame> m_frames;
    std::vector<ReplayInput> m_inputs;
};
