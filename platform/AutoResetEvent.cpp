// AutoResetEvent: the handheld's auto-reset event over a mutex and a condition variable.
#include "platform/AutoResetEvent.h"

#include <chrono>

#include "platform/Window.h"

void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    m_signalled.notify_one();
    // The window thread may be waiting on this event together with its messages.
    WakeWindowThread();
}

void AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool AutoResetEvent::Wait(int32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs < 0) {
        m_signalled.wait(lock, [this] { return m_set; });
    } else if (!m_signalled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; })) {
        return false;
    }
    m_set = false;
    return true;
}

bool AutoResetEvent::TryWait() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool was = m_set;
    m_set = false;
    return was;
}
