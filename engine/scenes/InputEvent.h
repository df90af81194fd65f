// InputEvent and InputListener: queued stylus events and the listeners that see them raw.
#pragma once

#include <cstdint>

enum InputEventType : int32_t {
    kInputNone = 0,
    kInputDown = 1,
    kInputUp = 2,
    kInputMove = 3,
    // A character typed on a physical keyboard; x holds the UTF-16 code unit (8 = backspace).
    // Scenes get it through CharTyped; listeners do not see it.
    kInputChar = 4,
    // A key going down or up; x holds the virtual key code. Scenes get them through KeyDown and
    // KeyUp; listeners do not see them.
    kInputKeyDown = 5,
    kInputKeyUp = 6,
    // The mouse wheel; x holds the notches turned (positive: away from the user). Scenes get it
    // through Wheel; listeners do not see it.
    kInputWheel = 7,
};

// 16 bytes: type, display coordinates, tick when queued.
struct InputEvent {
    int32_t type;
    int32_t x;
    int32_t y;
    int32_t tick;
};

// Sees every queued event before the scene handles it (the slider is one).
class InputListener {
public:
    virtual ~InputListener() = default;
    // One queued event, before the scene's own handlers; the result is not used.
    virtual int32_t OnInput(int32_t type, int32_t x, int32_t y, int32_t tick) = 0;
};

// The process-wide lock for every scene's input queue. A thread that finds it taken sleeps
// 10 ms and tries again.
class InputLock {
public:
    InputLock();
    ~InputLock();
    InputLock(const InputLock&) = delete;
    InputLock& operator=(const InputLock&) = delete;
};
