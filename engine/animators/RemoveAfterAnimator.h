// RemoveAfterAnimator: removes a sprite from the current scene a while after it was started.
//
// The removal happens in the destructor, that is when the scene retires the finished animator.
#pragma once

#include <cstdint>

#include "base/RefPtr.h"
#include "engine/animators/Animator.h"

class Sprite;

class RemoveAfterAnimator : public Animator {
public:
    // Holds a reference to the sprite until it is destroyed.
    RemoveAfterAnimator(Sprite* sprite, int32_t delay);
    // Removes the sprite from the current scene, then lets go of it.
    ~RemoveAfterAnimator() override;

    void Finish() override;
    // Finishes once `delay` ms have passed since the start.
    void Step(int32_t now) override;

private:
    RefPtr<Sprite> m_sprite;
    int32_t m_delay;
};
