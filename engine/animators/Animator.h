// Animator: the base of the small time-driven objects that change sprites as the clock moves.
//
// Built with reference count 0, start tick -1. A scene steps it every frame once its start
// tick is earlier than the current tick, and retires it (Finish again, remove, release) once
// it is finished. Kinds that pause store the elapsed time in Pause and shift the start tick in
// Resume (see PausingAnimator).
//
// A Step may run a nested frame loop (Scene::RunFor): the scene holds the animator until its
// Step returns and does not step it again meanwhile, so a kind need not guard against
// re-entering its own Step; it may be finished or removed by the loop, so it reads its own
// state again after the loop (see "Nested frame loops" in engine/scenes/Scene.h).
#pragma once

#include <cstdint>

#include "base/RefCounted.h"

class Animator : public RefCounted {
public:
    ~Animator() override = default;

    // Starts at the current tick.
    virtual void StartNow();
    // start tick := tick, finished := false. A tick in the future delays the animation.
    virtual void Start(int32_t tick);
    // Brings the animation to its end state and sets finished; safe to repeat.
    virtual void Finish() = 0;
    // Advances the animation to time `now`.
    virtual void Step(int32_t now) = 0;
    // Shows the state at the beginning (Step with the start tick).
    virtual void Refresh();
    // Pause and resume at tick `now`; the base does nothing, so such kinds run on in real time.
    virtual void Pause(int32_t now) { (void)now; }
    virtual void Resume(int32_t now) { (void)now; }

    int32_t startTick = -1;
    bool finished = false;
    bool paused = false;

protected:
    Animator() = default;
};

// The pausing rule shared by the kinds that pause: Pause stores now - start and sets paused;
// Resume sets start := now - elapsed and clears paused. Step must do nothing while paused.
class PausingAnimator : public Animator {
public:
    void Pause(int32_t now) override;
    void Resume(int32_t now) override;

protected:
    int32_t m_elapsedAtPause = 0;
};
