// AutoResetEvent: the handheld's auto-reset event over a mutex and a condition variable.
//
// Set wakes one waiter (or the next one to wait) and the event resets itself as that waiter
// returns. Setting an event also wakes the window thread's message wait, so that it can wait on
// an event and on messages at once (WaitForEventOrMessages in platform/Window.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // Signals the event.
    void Set();
    // Clears the event without waking anyone.
    void Reset();
    // Waits until the event is signalled and consumes it; timeoutMs < 0 waits without time-out.
    // False when the time-out passed first.
    bool Wait(int32_t timeoutMs = -1);
    // Consumes the event if it is signalled, without waiting.
    bool TryWait();

private:
    std::mutex m_mutex;
    std::condition_variable m_signalled;
    bool m_set = false;
};
