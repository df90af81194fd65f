// KitTimer: the graphics kit's frame timer over the platform clock.
#include "platform/KitTimer.h"

#include <atomic>

#include "platform/Clock.h"

namespace {

std::atomic<int32_t> g_injectedLate{0};

bool TakeInjectedLate() {
    int32_t left = g_injectedLate.load();
    while (left > 0)
        if (g_injectedLate.compare_exchange_weak(left, left - 1)) return true;
    return false;
}

}  // namespace

KitResult KitTimer::StartTimer(int32_t framesPerSecond) {
    if (framesPerSecond < 1 || framesPerSecond > 1000) return kKitFail;
    m_rate = framesPerSecond;
    m_startTick = GetTickCount();
    m_frame = 0;
    return kKitOk;
}

KitResult KitTimer::WaitForNextFrame() {
    if (m_rate <= 0) return kKitFail;
    const int64_t next = m_frame + 1;
    const int32_t due = static_cast<int32_t>(static_cast<uint32_t>(m_startTick) +
                                             static_cast<uint32_t>(next * 1000 / m_rate));
    if (!IsVirtualClock() && ElapsedTicks(GetTickCount(), due) > 0) {
        // Too late for this frame: count the following ones from now.
        m_startTick = GetTickCount();
        m_frame = 0;
        return kKitFrameLate;
    }
    AdvanceClockTo(due);
    m_frame = next;
    // Restart the count now and then, so that the product above never grows large.
    if (m_frame >= 1000 * static_cast<int64_t>(m_rate)) {
        m_startTick = due;
        m_frame = 0;
    }
    return TakeInjectedLate() ? kKitFrameLate : kKitOk;
}

void KitTimer::InjectLateFrames(int32_t count) {
    g_injectedLate.store(count > 0 ? count : 0);
}
