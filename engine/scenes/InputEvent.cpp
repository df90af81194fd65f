// InputLock: the one process-wide lock over every scene's input queue.
//
// A thread that finds the lock taken sleeps 10 ms and tries again. The sleep is a real one, not
// the platform's SleepMs: under the virtual clock SleepMs moves the clock and may wait on the
// script gate, so a contended lock would change a scripted run or, on the window thread, wait
// for itself.
#include "engine/scenes/InputEvent.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {
std::mutex g_inputMutex;
constexpr auto kRetryDelay = std::chrono::milliseconds(10);
}  // namespace

InputLock::InputLock() {
    while (!g_inputMutex.try_lock()) std::this_thread::sleep_for(kRetryDelay);
}

InputLock::~InputLock() {
    g_inputMutex.unlock();
}
