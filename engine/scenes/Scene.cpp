// Scene: the per-frame step, the input queue, the sprite and animator lists and the picture helpers.
//
// Sections: construction and lifecycle; the frame step (RunFrame, RunAnimators, ProcessInput,
// DrawSprites, HitTest, RunFor); the input queue; the lists; pictures.
//
// Everything runs on the loop thread except the Queue* operations, which the window thread calls;
// the queue is touched only under the InputLock, and handlers always run without it.
#include "engine/scenes/Scene.h"

#include <cassert>

#include "base/Log.h"
#include "base/RefPtr.h"
#include "engine/animators/Animator.h"
#include "engine/animators/RemoveAfterAnimator.h"
#include "engine/resources/ResourceCache.h"
#include "engine/scenes/FrameClock.h"
#include "engine/scenes/FrameHost.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/PictureSprite.h"
#include "engine/sprites/Sprite.h"
#include "engine/widgets/OnScreenKeyboard.h"
#include "platform/Clock.h"
#include "platform/KitInput.h"
#include "platform/KitSurface.h"

// ---------------------------------------------------------------------------------------------
// Construction and lifecycle

Scene::Scene(int32_t id) : m_id(id) {}

// A keyboard laid over this scene goes first, while the sprites it removes are still here: the
// keyboard is held process-wide and would otherwise reach into a freed scene later (at exit).
// Sprites go next, so that animators which remove their sprite on destruction find nothing left
// to remove and only drop their own reference.
Scene::~Scene() {
    OnScreenKeyboard::DestroyOn(this);
    m_sprites.Clear();
    while (!m_animators.IsEmpty()) {
        m_animators[0]->Finish();
        m_animators.RemoveAt(0);
    }
}

void Scene::DoLoad() {
    Load();
    m_loaded = true;
}

void Scene::DoUnload() {
    Unload();
    m_loaded = false;
}

// Leaving is cleared first, so a scene may ask to leave again from its own Activate. Input
// queued on the scene before this visit (while it closed, or while it was loaded but not shown)
// is thrown away, and from now on the scene receives the window's input if it is current.
void Scene::DoActivate() {
    m_leaving = false;
    DiscardInput();
    Activate();
    m_active = true;
    SceneStack::RetargetInput();
}

void Scene::DoDeactivate() {
    Deactivate();
    m_leaving = true;
    m_active = false;
}

// Pauses every started, unfinished animator, each at a freshly read tick.
void Scene::PauseAnimators() {
    for (int32_t i = 0; i < m_animators.Count(); ++i) {
        Animator* animator = m_animators[i];
        if (!animator->finished && animator->startTick != -1) animator->Pause(FrameClock::Tick());
    }
}

void Scene::ResumeAnimators() {
    for (int32_t i = 0; i < m_animators.Count(); ++i) {
        Animator* animator = m_animators[i];
        if (!animator->finished && animator->startTick != -1) animator->Resume(FrameClock::Tick());
    }
}

// ---------------------------------------------------------------------------------------------
// The frame step

// Update, animators with the queued input, drawing; nothing once the scene is leaving.
void Scene::RunFrame(KitSurface* backBuffer) {
    BeginFrame();
    if (m_leaving) return;
    Update();
    RunAnimators(true);
    DrawSprites(backBuffer);
}

bool Scene::IsQuiet() const {
    if (m_leaving || m_animators.Count() != 0 || !UpdateIsIdle()) return false;
    InputLock lock;
    return m_inputQueue.IsEmpty();
}

// Steps every due animator and retires the finished ones (Finish again, remove, release).
//
// Re-entrant: a Step may run a nested frame loop (RunFor) that comes back here while this pass
// is half done, and in that loop animators finish, are removed and are added. So the entry at
// index i is read afresh after every Step, and when the list moved under the Step the pass goes
// on from index i without a second look at the one it stepped: an animator that left the list is
// never touched again, and at worst a neighbour that the nested loop already stepped waits for
// the next pass. The animator whose Step is running belongs to the pass that called it: it is held
// until the Step returns (a nested loop or a handler may remove it), and nested passes skip it,
// neither stepping it again (its own Step would re-enter) nor retiring it.
void Scene::RunAnimators(bool processInput) {
    int32_t i = 0;
    while (i < m_animators.Count()) {
        Animator* animator = m_animators[i];
        if (m_stepping.IndexOf(animator) >= 0) {
            ++i;
            continue;
        }
        if (!animator->finished && animator->startTick != -1 &&
            ElapsedTicks(animator->startTick, FrameClock::Tick()) < 0) {
            {
                RefPtr<Animator> hold(animator);
                m_stepping.Append(animator);
                animator->Step(FrameClock::Tick());
                m_stepping.RemoveAt(m_stepping.Count() - 1);
            }
            // Removed while it stepped (and released by the hold just now), or moved down.
            if (i >= m_animators.Count() || m_animators[i] != animator) continue;
        }
        if (animator->finished) {
            animator->Finish();
            m_animators.RemoveAt(i);
        } else {
            ++i;
        }
    }
    if (processInput) ProcessInput();
}

// Drains the queue one event at a time; handlers may queue more, which this loop then also sees.
void Scene::ProcessInput() {
    for (;;) {
        InputEvent event;
        {
            InputLock lock;
            if (m_inputQueue.IsEmpty()) return;
            event = m_inputQueue[0];
            m_inputQueue.RemoveAt(0);
        }
        if (InterceptInput(event)) continue;
        if (event.type == kInputChar) {
            CharTyped(event.x);
            continue;
        }
        if (event.type == kInputWheel) {
            Wheel(event.x);
            continue;
        }
        if (event.type == kInputKeyDown || event.type == kInputKeyUp) {
            // The keys down as the handler runs: the record lives for the call only.
            KitKeyList keys;
            KitInput().GetKeyList(&keys);
            if (event.type == kInputKeyDown)
                KeyDown(event.x, &keys);
            else
                KeyUp(event.x, &keys);
            continue;
        }
        for (int32_t i = 0; i < m_listeners.Count(); ++i)
            m_listeners[i]->OnInput(event.type, event.x, event.y, event.tick);
        switch (event.type) {
            case kInputUp:
                StylusUp(event.x, event.y);
                m_lastEventTick = event.tick;
                break;
            case kInputMove:
                StylusMove(event.x, event.y);
                break;
            case kInputDown:
                // A down older than the last handled down or up is stale: drop it.
                if (ElapsedTicks(event.tick, m_lastEventTick) < 0) break;
                StylusDown(event.x, event.y);
                if (!m_tapToSpriteOff) {
                    if (Sprite* sprite = HitTest(event.x, event.y)) SpriteTapped(sprite, event.x, event.y);
                }
                m_lastEventTick = event.tick;
                break;
            default:
                break;
        }
    }
}

// Lowest layer first; invisible sprites are skipped.
void Scene::DrawSprites(KitSurface* surface) {
    if (!surface) return;
    for (int32_t i = 0; i < m_sprites.Count(); ++i) {
        Sprite* sprite = m_sprites[i];
        if (sprite->visible) sprite->Draw(surface);
    }
}

// Topmost first: the list is drawn from the front, so the last entry is on top.
Sprite* Scene::HitTest(int32_t x, int32_t y) {
    for (int32_t i = m_sprites.Count() - 1; i >= 0; --i) {
        Sprite* sprite = m_sprites[i];
        if (sprite->visible && sprite->enabled && sprite->HitTest(x, y)) return sprite;
    }
    return nullptr;
}

// A frame loop of its own for `duration` ms: draws and presents every pass so the picture keeps
// moving while the caller waits. The application's quit ends it at once, like leaving does:
// closing the window must not wait for an animation to run out.
bool Scene::RunFor(int32_t duration, const RunForOptions& options) {
    if (m_runForDepth >= kMaxRunForDepth) {
        LogMessage(LogLevel::kWarning, "ENGINE: scene %d: RunFor nested deeper than %d loops, refused", m_id,
                   kMaxRunForDepth);
        return false;
    }
    // Counted from here on, so that the nested passes of RunAnimators see this loop too.
    struct DepthCount {
        int32_t& depth;
        explicit DepthCount(int32_t& d) : depth(++d) {}
        ~DepthCount() { --depth; }
        DepthCount(const DepthCount&) = delete;
        DepthCount& operator=(const DepthCount&) = delete;
    } count(m_runForDepth);

    if (options.animate) RunAnimators(options.processInput);
    if (m_leaving || HostQuitting()) return false;
    const bool savedTapToSpriteOff = m_tapToSpriteOff;
    m_tapToSpriteOff = !options.processInput;

    bool result = true;
    if (duration > 0) {
        const int32_t end = TickAfter(FrameClock::Tick(), duration);
        while (ElapsedTicks(FrameClock::Tick(), end) < 0) {
            if (m_leaving) break;
            if (HostQuitting()) {
                result = false;
                break;
            }
            if (options.update) Update();
            if (options.animate) RunAnimators(options.processInput);
            DrawSprites(AppBackBuffer());
            const int32_t before = FrameClock::Tick();
            ::PresentFrame();
            BeginFrame();
            // A host that no longer waits for frames (none, or an idle test host) must not leave
            // this loop spinning on a clock that only moves when somebody waits.
            if (FrameClock::Tick() == before) SleepMs(1);
            if ((options.stopOnTap && TapPending()) || (options.stopOnKey && KeyTapPending())) {
                result = false;
                break;
            }
        }
    }

    // Taps made while input was not being handled are thrown away, the stopping one included.
    if (m_tapToSpriteOff && TapPending()) DiscardInput();
    m_tapToSpriteOff = savedTapToSpriteOff;
    return result;
}

// ---------------------------------------------------------------------------------------------
// The input queue

bool Scene::TapPending() const {
    InputLock lock;
    for (const InputEvent& event : m_inputQueue) {
        if (event.type == kInputDown) return true;
        if (event.type == kInputKeyDown && KeyActsAsTap(event.x)) return true;
    }
    return false;
}

bool Scene::KeyTapPending() const {
    InputLock lock;
    for (const InputEvent& event : m_inputQueue)
        if (event.type == kInputKeyDown && KeyActsAsTap(event.x)) return true;
    return false;
}

int32_t Scene::QueueStylusDown(int32_t x, int32_t y) {
    return QueueEvent(kInputDown, x, y);
}

int32_t Scene::QueueStylusUp(int32_t x, int32_t y) {
    return QueueEvent(kInputUp, x, y);
}

int32_t Scene::QueueStylusMove(int32_t x, int32_t y) {
    return QueueEvent(kInputMove, x, y);
}

int32_t Scene::QueueChar(int32_t character) {
    return QueueEvent(kInputChar, character, 0);
}

int32_t Scene::QueueWheel(int32_t steps) {
    return QueueEvent(kInputWheel, steps, 0);
}

int32_t Scene::QueueKey(int32_t key, bool down) {
    return QueueEvent(down ? kInputKeyDown : kInputKeyUp, key, 0);
}

void Scene::DiscardInput() {
    InputLock lock;
    m_inputQueue.Clear();
}

int32_t Scene::QueueEvent(int32_t type, int32_t x, int32_t y) {
    InputLock lock;
    AppendEvent(type, x, y, FrameClock::Tick());
    return 0;
}

void Scene::QueueWindowEvent(int32_t type, int32_t x, int32_t y) {
    if (FrameClock::HoldsInput())
        m_heldInput.Append(InputEvent{type, x, y, 0});
    else
        AppendEvent(type, x, y, GetTickCount());
}

// A wait has ended: the held clock moves on, and the window's input held back meanwhile reaches
// the queue, stamped with the frame's tick (recorded), or the replay's events for the frame do.
void Scene::BeginFrame() {
    FrameClock::FrameWaited();
    InputLock lock;
    switch (FrameClock::Mode()) {
        case FrameClockMode::kRecording:
            for (int32_t i = 0; i < m_heldInput.Count(); ++i) {
                const InputEvent& event = m_heldInput[i];
                FrameClock::RecordInput(event.type, event.x, event.y, FrameClock::Tick());
                AppendEvent(event.type, event.x, event.y, FrameClock::Tick());
            }
            break;
        case FrameClockMode::kReplaying:
            for (const ReplayInput& input : FrameClock::ReplayedInputs())
                AppendEvent(static_cast<int32_t>(input.kind), input.x, input.y, input.tick);
            break;
        case FrameClockMode::kLive:
            // Held back by a recording that has ended since.
            for (int32_t i = 0; i < m_heldInput.Count(); ++i) {
                const InputEvent& event = m_heldInput[i];
                AppendEvent(event.type, event.x, event.y, GetTickCount());
            }
            break;
    }
    // The window's input is not the replayed game's: it is dropped.
    if (!m_heldInput.IsEmpty()) m_heldInput.Clear();
}

// Consecutive moves collapse into the newest, so a slow frame sees at most one move between taps.
void Scene::AppendEvent(int32_t type, int32_t x, int32_t y, int32_t tick) {
    if (type == kInputMove && !m_inputQueue.IsEmpty() &&
        m_inputQueue[m_inputQueue.Count() - 1].type == kInputMove)
        m_inputQueue.RemoveAt(m_inputQueue.Count() - 1);
    m_inputQueue.Append(InputEvent{type, x, y, tick});
}

// ---------------------------------------------------------------------------------------------
// The lists

// Joins below the sprites of its own layer: the first entry whose layer is >= the new one.
int32_t Scene::AddSprite(Sprite* sprite) {
    assert(sprite && "Scene::AddSprite: null sprite");
    int32_t index = 0;
    while (index < m_sprites.Count() && m_sprites[index]->layer < sprite->layer) ++index;
    return m_sprites.Insert(index, sprite);
}

void Scene::RemoveSprite(Sprite* sprite) {
    m_sprites.Remove(sprite);
}

void Scene::AddAnimator(Animator* animator) {
    assert(animator && "Scene::AddAnimator: null animator");
    m_animators.Append(animator);
}

void Scene::RemoveAnimator(Animator* animator) {
    m_animators.Remove(animator);
}

void Scene::AddInputListener(InputListener* listener) {
    assert(listener && "Scene::AddInputListener: null listener");
    m_listeners.Append(listener);
}

void Scene::RemoveInputListener(InputListener* listener) {
    m_listeners.Remove(listener);
}

// A RemoveAfterAnimator started now; the sprite goes when the scene retires the animator.
void Scene::RemoveSpriteAfter(Sprite* sprite, int32_t delay) {
    Animator* animator = new RemoveAfterAnimator(sprite, delay);
    AddAnimator(animator);
    animator->Start(FrameClock::Tick());
}

// ---------------------------------------------------------------------------------------------
// Pictures

PictureSprite* Scene::AddPicture(KitSurface* surface, int32_t x, int32_t y, int32_t layer, int32_t sourceX,
                                 int32_t sourceY, int32_t width, int32_t height, bool blend) {
    PictureSprite* sprite = new PictureSprite(x, y, layer, surface, sourceX, sourceY, width, height,
                                              {.visible = true, .blend = blend});
    AddSprite(sprite);
    return sprite;
}

// The cached picture as it is: no colour key is set here.
PictureSprite* Scene::AddPictureFromResource(int32_t number, const char16_t* type, int32_t x, int32_t y,
                                             int32_t layer, int32_t sourceX, int32_t sourceY, int32_t width,
                                             int32_t height, bool blend) {
    return AddPicture(GetPicture(number, type), x, y, layer, sourceX, sourceY, width, height, blend);
}

// A pixel the surface does not have leaves the colour key as it was.
void Scene::SetColorKeyFromPixel(KitSurface* surface, int32_t x, int32_t y) {
    if (!surface) return;
    KitColor colour = 0;
    if (surface->GetPixel(x, y, &colour) >= 0) surface->SetColorKey(colour);
}

void Scene::SetColorKeyFromPixel(PictureSprite* sprite, int32_t x, int32_t y) {
    SetColorKeyFromPixel(sprite->surface, x, y);
    sprite->bltFlags |= kKitBltColorKey;
}
