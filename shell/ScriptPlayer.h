// ScriptPlayer: scripted input for automated runs (--script FILE).
//
// A script has one event a line: `<tick> down X Y`, `<tick> up X Y`, `<tick> move X Y`,
// `<tick> tap X Y` (a down, and an up 50 ms later), `<tick> key VK` (key down, then up),
// `<tick> char CODE` (a typed character, decimal code), `<tick> shot FILE.png` (the frame last
// presented, as a 240 x 320 PNG), `<tick> close` (the window's close command). Ticks are
// milliseconds since the start, X and Y logical pixels. Blank lines and lines starting with '#'
// are ignored; events run in tick order, lines of the same tick in the order written.
//
// Scripted input takes the road of real input: the player posts window messages with positions
// in window (device) pixels, and the window procedure converts them back. Under the virtual
// clock the player is the clock's gate, so the clock never passes an event's tick before the
// window procedure has handled the event; in real time a thread of its own posts each event when
// the real tick count reaches it, counting from the window's creation, and the events of tick 0
// are posted right then on the window thread, before the frame loop exists.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptEvent {
    enum class Kind { kDown, kUp, kMove, kKeyDown, kKeyUp, kChar, kShot, kClose };
    int32_t tick = 0;  // ms since the start
    Kind kind = Kind::kDown;
    int32_t x = 0, y = 0;  // logical pixels (down, up, move)
    int32_t value = 0;     // virtual key or character code
    std::string path;      // shot file
    int32_t line = 0;      // where it was written, for messages
};

class ScriptPlayer {
public:
    // The delay of a tap's up after its down.
    static constexpr int32_t kTapUpDelay = 50;
    // The largest script file read; a script is a list of events, never this long.
    static constexpr int32_t kMaxScriptBytes = 4 * 1024 * 1024;

    ScriptPlayer() = default;
    ~ScriptPlayer();
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // Reads and parses the file (a regular file of at most kMaxScriptBytes); false with
    // "FILE:LINE: cannot read '...'; expected: ..." (or "FILE: cannot read the file (...)") in
    // *error. The quoted text is cut and its control bytes escaped.
    bool Load(const std::string& path, std::string* error);
    // Parses script text; `name` names it in messages.
    bool Parse(const std::string& text, const std::string& name, std::string* error);
    const std::vector<ScriptEvent>& Events() const { return m_events; }

    // Starts playing: under the virtual clock as the clock's gate, counting ticks from
    // kVirtualClockStart; otherwise on a thread, from the moment the window exists.
    void Start();
    // Stops playing and removes the gate.
    void Stop();
    // Shots that could not be written.
    int32_t FailedShots() const { return m_failedShots; }

private:
    int32_t Gate(int32_t now, int32_t target);
    void PlayRealTime();
    void Execute(const ScriptEvent& event);
    static void OnSync(uintptr_t token, void* user);
    static void OnWindowCreated(void* user);

    std::string m_name;
    std::vector<ScriptEvent> m_events;
    size_t m_next = 0;
    int32_t m_startTick = 0;
    bool m_buttonDown = false;
    bool m_stopped = false;
    bool m_running = false;
    bool m_clockStarted = false;  // real time: the window exists and ticks count from m_startTick
    uint64_t m_posted = 0;
    uint64_t m_handled = 0;
    int32_t m_failedShots = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};
