// Widget animators: the text field's caret blinker, and the fly and collector animators that
// carry score bubbles into a number label.
//
// Each is built with reference count 0; the owner adds it to a scene and starts it. The fly and
// collector kinds pause (PausingAnimator); the caret blinks on in real time.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "base/RefList.h"
#include "base/RefPtr.h"
#include "engine/animators/Animator.h"
#include "platform/KitTypes.h"

class NumberLabel;
class Scene;
class ScoreBubble;
class Sprite;
class TextField;

// Sets the field's caret opacity to 255 - ((now / 3) mod 255): a sawtooth from 255 down to 1
// with a period of 765 ms. Never ends by itself.
class CaretBlinkAnimator : public Animator {
public:
    // Blinks the caret of `field`, which outlives it (the field retires it).
    explicit CaretBlinkAnimator(TextField* field);

    void Finish() override;
    void Step(int32_t now) override;

    // The opacity the caret has at tick `now`.
    static int32_t OpacityAt(int32_t now);

private:
    TextField* m_field;
};

// Moves a sprite in a straight line from start to end over `duration` ms while fading it out.
// The sprite is added to the scene at construction and removed from it when the animator dies.
class FlyAnimator : public PausingAnimator {
public:
    FlyAnimator(Scene* scene, Sprite* sprite, const KitPoint& start, const KitPoint& end, int32_t duration);
    // Removes the sprite from the scene and lets go of it.
    ~FlyAnimator() override;

    // Base start; puts the sprite on the start point.
    void Start(int32_t tick) override;
    void Finish() override;
    void Step(int32_t now) override;

    // The flying sprite.
    Sprite* GetSprite() const { return m_sprite.Get(); }

private:
    Scene* m_scene;
    RefPtr<Sprite> m_sprite;
    KitPoint m_start;
    KitPoint m_end;
    int32_t m_duration;
};

// Flies score bubbles to a number label and adds each bubble's value to it when it arrives
// (or hands the value to an arrival handler, for an owner that keeps the count itself).
// Never ends by itself; Finish settles every bubble still in flight at once.
class CollectorAnimator : public PausingAnimator {
public:
    // Told the value of each bubble that arrives, in place of adding it to the label.
    using ArrivalHandler = std::function<void(int32_t value)>;

    // Holds a reference to the label, so that settling at scene teardown never touches a freed
    // label.
    CollectorAnimator(Scene* scene, NumberLabel* label);
    ~CollectorAnimator() override;

    // Starts a bubble flying from `start` to `end` (null = the label's top-left corner) over
    // `duration` ms; returns the number of bubbles in flight.
    int32_t Add(ScoreBubble* bubble, const KitPoint& start, const KitPoint* end, int32_t duration);

    void Finish() override;
    void Step(int32_t now) override;
    // Also pauses and resumes every bubble in flight at the same tick.
    void Pause(int32_t now) override;
    void Resume(int32_t now) override;

    // Bubbles in flight (not yet counted).
    int32_t ChildCount() const { return m_children.Count(); }
    // Sends arrivals to `handler` from now on; an empty handler adds them to the label again.
    // An owner that dies before the scene clears its handler: the scene settles the bubbles
    // still in flight when it goes.
    void SetArrivalHandler(ArrivalHandler handler) { m_arrival = std::move(handler); }

private:
    // Counts the bubble's value: the arrival handler's, or added to the label.
    void Collect(FlyAnimator* child);

    ArrivalHandler m_arrival;
    RefPtr<NumberLabel> m_label;
    Scene* m_scene;
    // The collector's own reference to each bubble's animator (the scene holds another).
    RefList<FlyAnimator> m_children;
};
