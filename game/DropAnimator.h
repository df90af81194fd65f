// DropAnimator: the fall of the current ball from the launch position to its landing row.
//
// Moves the ball's sprite down linearly over its duration; when it reaches the target it calls
// the game scene's BallLanded. A slide to another column restarts the fall from where the ball
// stands, over 250 ms but timed from the original throw. Pauses with its scene.
// After landing it is marked finished, so the scene retires it; the scene keeps its own
// reference to the last drop.
#pragma once

#include <cstdint>

#include "base/RefPtr.h"
#include "engine/animators/Animator.h"

class GameScene;
class Sprite;

class DropAnimator : public PausingAnimator {
public:
    // Duration of the rest of a fall after a slide.
    static constexpr int32_t kSlideDuration = 250;

    // Holds a reference to the sprite; falls from its current position to targetY.
    DropAnimator(GameScene* scene, Sprite* sprite, int32_t targetY, int32_t duration);
    // Lets go of the sprite.
    ~DropAnimator() override;

    // Sets done; the scene's finished flag is left alone (see Retire).
    void Finish() override;
    // Moves the ball to the position due at `now`; lands it on reaching the target.
    void Step(int32_t now) override;

    // Puts the sprite at (x, y): both its position and its anchor point.
    virtual void SetPosition(int32_t x, int32_t y);
    // Tells the scene that the ball has reached its row.
    virtual void Landed();
    // The sprite's y.
    virtual int32_t CurrentY() const;

    // A slide: the ball moves to column x at once and falls on from its current y to targetY in
    // kSlideDuration ms, counted from the original start tick.
    void Redirect(int32_t x, int32_t targetY);
    // Lets the scene retire the drop (it does nothing any more).
    void Retire() { finished = true; }

    bool IsDone() const { return m_done; }
    int32_t X() const { return m_x; }
    int32_t Column() const { return m_column; }
    int32_t TargetY() const { return m_targetY; }
    int32_t Duration() const { return m_duration; }

private:
    GameScene* m_scene;
    RefPtr<Sprite> m_sprite;
    int32_t m_duration;
    int32_t m_x;
    int32_t m_startY;
    int32_t m_targetY;
    int32_t m_column;
    int32_t m_currentY;
    bool m_done = false;
};
