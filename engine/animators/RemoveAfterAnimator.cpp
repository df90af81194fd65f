// RemoveAfterAnimator: a delayed RemoveSprite.
#include "engine/animators/RemoveAfterAnimator.h"

#include <cassert>

#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/Sprite.h"
#include "platform/Clock.h"

RemoveAfterAnimator::RemoveAfterAnimator(Sprite* sprite, int32_t delay) : m_sprite(sprite), m_delay(delay) {
    assert(sprite && "RemoveAfterAnimator: null sprite");
}

// Removal first; the handle then lets go of the sprite.
RemoveAfterAnimator::~RemoveAfterAnimator() {
    if (Scene* scene = SceneStack::CurrentScene()) scene->RemoveSprite(m_sprite.Get());
}

void RemoveAfterAnimator::Finish() {
    finished = true;
}

void RemoveAfterAnimator::Step(int32_t now) {
    if (ElapsedTicks(now, startTick) >= m_delay) Finish();
}
