// Animator: the start and refresh rules of every animator and the shared pausing rule.
#include "engine/animators/Animator.h"

#include "engine/scenes/FrameClock.h"
#include "platform/Clock.h"

// Starts at the current tick.
void Animator::StartNow() {
    Start(FrameClock::Tick());
}

// A start tick in the future keeps the scene from stepping the animator until it has passed.
void Animator::Start(int32_t tick) {
    startTick = tick;
    finished = false;
}

// Shows the state at the beginning.
void Animator::Refresh() {
    Step(startTick);
}

// Keeps the elapsed time so that Resume can shift the start by the length of the pause.
void PausingAnimator::Pause(int32_t now) {
    m_elapsedAtPause = ElapsedTicks(now, startTick);
    paused = true;
}

// Continues from where the animation stood when it was paused.
void PausingAnimator::Resume(int32_t now) {
    startTick = TickAfter(now, -m_elapsedAtPause);
    paused = false;
}
