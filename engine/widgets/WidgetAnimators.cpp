// Widget animators: caret blink, flying sprites and the collector that lands score bubbles.
#include "engine/widgets/WidgetAnimators.h"

#include "engine/scenes/Scene.h"
#include "engine/widgets/NumberLabel.h"
#include "engine/widgets/ScoreBubble.h"
#include "engine/widgets/TextField.h"
#include "platform/Clock.h"

// ---------------------------------------------------------------------------------------------
// CaretBlinkAnimator

CaretBlinkAnimator::CaretBlinkAnimator(TextField* field) : m_field(field) {}

int32_t CaretBlinkAnimator::OpacityAt(int32_t now) {
    int32_t phase = (now / 3) % 255;
    // Ticks are signed; a wrapped (negative) count must still give 1..255.
    if (phase < 0) phase += 255;
    return 255 - phase;
}

void CaretBlinkAnimator::Finish() {
    finished = true;
}

void CaretBlinkAnimator::Step(int32_t now) {
    m_field->SetCaretOpacity(OpacityAt(now));
}

// ---------------------------------------------------------------------------------------------
// FlyAnimator

FlyAnimator::FlyAnimator(Scene* scene, Sprite* sprite, const KitPoint& start, const KitPoint& end,
                         int32_t duration)
    : m_scene(scene), m_sprite(sprite), m_start(start), m_end(end), m_duration(duration) {
    // The handle's reference keeps the sprite alive until this animator dies, even when its
    // scene releases its sprites first (scene teardown).
    m_scene->AddSprite(m_sprite.Get());
}

// Removal first; the handle then lets go of the sprite.
FlyAnimator::~FlyAnimator() {
    m_scene->RemoveSprite(m_sprite.Get());
}

void FlyAnimator::Start(int32_t tick) {
    Animator::Start(tick);
    m_sprite->left = m_sprite->anchorX = m_start.x;
    m_sprite->top = m_sprite->anchorY = m_start.y;
}

void FlyAnimator::Finish() {
    finished = true;
}

void FlyAnimator::Step(int32_t now) {
    if (paused) return;
    int32_t elapsed = ElapsedTicks(now, startTick);
    if (elapsed >= m_duration) {
        Finish();
        return;
    }
    float f = static_cast<float>(elapsed) / static_cast<float>(m_duration);
    int32_t x =
        static_cast<int32_t>(static_cast<float>(m_end.x - m_start.x) * f + static_cast<float>(m_start.x));
    int32_t y =
        static_cast<int32_t>(static_cast<float>(m_end.y - m_start.y) * f + static_cast<float>(m_start.y));
    m_sprite->SetOpacity(static_cast<int32_t>(255.0 - static_cast<double>(f) * 255.0));
    m_sprite->left = m_sprite->anchorX = x;
    m_sprite->top = m_sprite->anchorY = y;
}

// ---------------------------------------------------------------------------------------------
// CollectorAnimator

CollectorAnimator::CollectorAnimator(Scene* scene, NumberLabel* label) : m_label(label), m_scene(scene) {}

CollectorAnimator::~CollectorAnimator() {
    // Finish normally emptied the list; a collector never finished still lets go of its children,
    // before its handle lets go of the label.
    m_children.Clear();
}

int32_t CollectorAnimator::Add(ScoreBubble* bubble, const KitPoint& start, const KitPoint* end,
                               int32_t duration) {
    KitPoint target;
    if (end) {
        target = *end;
    } else {
        KitRect rect;
        m_label->GetRect(&rect);
        target.x = rect.left;
        target.y = rect.top;
    }
    FlyAnimator* child = new FlyAnimator(m_scene, bubble, start, target, duration);
    m_children.Append(child);
    m_scene->AddAnimator(child);
    child->StartNow();
    return m_children.Count();
}

void CollectorAnimator::Collect(FlyAnimator* child) {
    ScoreBubble* bubble = static_cast<ScoreBubble*>(child->GetSprite());
    if (m_arrival) {
        m_arrival(bubble->GetValue());
        return;
    }
    m_label->SetValue(m_label->GetValue() + bubble->GetValue());
}

void CollectorAnimator::Step(int32_t now) {
    (void)now;
    if (paused) return;
    int32_t i = 0;
    while (i < m_children.Count()) {
        FlyAnimator* child = m_children[i];
        if (child->finished) {
            Collect(child);
            m_children.RemoveAt(i);
        } else {
            ++i;
        }
    }
}

void CollectorAnimator::Finish() {
    finished = true;
    while (!m_children.IsEmpty()) {
        FlyAnimator* child = m_children[0];
        // Every child still listed has not been counted yet, including one that landed after
        // this collector's last step.
        Collect(child);
        if (!child->finished) child->Finish();
        m_children.RemoveAt(0);
    }
}

void CollectorAnimator::Pause(int32_t now) {
    PausingAnimator::Pause(now);
    for (FlyAnimator* child : m_children) child->Pause(now);
}

void CollectorAnimator::Resume(int32_t now) {
    PausingAnimator::Resume(now);
    for (FlyAnimator* child : m_children) child->Resume(now);
}
