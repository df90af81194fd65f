// RemoveAfterAnimator: a delayed RemoveSprite.
#include "engine/RemoveAfterAnimator.h"

#include <cassert>

#include "engine/Scene.h"
#include "engine/SceneStack.h"
#include "engine/Sprite.h"
#include "platform/Clock.h"

RemoveAfterAnimator::RemoveAfterAnimator(Sprite* sprite, int32_t delay) : m_sprite(sprite), m_delay(delay) {
    assert(sprite && "RemoveAfterAnimator: null sprite");
    // Held until the destructor, so the pointer stays valid through the delay.
    m_sprite->AddRef();
}

RemoveAfterAnimator::~RemoveAfterAnimator() {
    // The removal happens here, so destroying the animator before its delay is up removes the
    // sprite too.
    if (Scene* scene = SceneStack::CurrentScene()) scene->RemoveSprite(m_sprite);
    m_sprite->Release(true);
}

// Only sets the flag; the sprite stays in the scene until the animator is destroyed.
void RemoveAfterAnimator::Finish() {
    finished = true;
}

void RemoveAfterAnimator::Step(int32_t now) {
    if (ElapsedTicks(now, startTick) >= m_delay) Finish();
}
