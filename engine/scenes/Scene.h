// Scene: one screen of the game, with its sprites, animators, input queue and listeners.
//
// Frame order (RunFrame): Update, the animators, the queued input (listeners, stylus handlers,
// the tapped sprite), then the sprites in layer order. Load/Unload run once per program run;
// Activate/Deactivate on every visit. The window thread only queues input (stylus events, keys
// and typed characters, under the InputLock); every handler runs on the frame loop. A scene's
// queue is emptied when it becomes the input target, so that no input of an earlier visit, or of
// a scene not shown, is handled later.
//
// Nested frame loops. RunFor runs frames of its own inside the current frame, and it is called
// from places that are themselves inside a frame's RunAnimators or ProcessInput: the falling
// ball's DropAnimator::Step lands the ball, and GameScene::BallLanded runs the whole burst cycle
// with its waits (Wait -> RunFor -> RunAnimators) before the outer pass has finished. The rules
// that make this safe, kept by RunAnimators and relied on by every animator and handler:
//   - A nested loop may add, finish and remove any animator, the running one included.
//   - An animator that leaves the list (retired or removed) is never stepped again by any pass.
//   - The animator whose Step opened the loop is held until that Step returns, and the nested
//     passes neither step nor retire it; the pass that stepped it retires it afterwards.
//   - A pass that finds the list changed under a Step goes on from the same index, so a
//     neighbour may miss that pass (it was stepped by the nested frames meanwhile).
// Leaving or quitting ends every RunFor at once, the innermost first, so nested loops unwind
// when the scene closes. The depth is bounded: today's callers reach two loops (a ball that lands
// in the pause loop's last frames after the player resumes waits inside that loop), and a RunFor
// deeper than kMaxRunForDepth is a fault that is reported and refused (it answers false at once,
// as if the application quit) rather than left to grow the stack.
#pragma once

#include <cstdint>

#include "base/PtrArray.h"
#include "base/RefList.h"
#include "engine/scenes/InputEvent.h"

class Animator;
class InputListener;
class KitSurface;
class PictureSprite;
class Sprite;
struct KitKeyList;

namespace SceneStack {
bool QueueInput(int32_t type, int32_t x, int32_t y);
void RetargetInput();
}  // namespace SceneStack

// What each frame of a RunFor loop does. Every field starts off, so a call names what it wants:
// `RunFor(500, {.stopOnTap = true, .animate = true})`.
struct RunForOptions {
    bool stopOnTap = false;     // a queued tap ends the loop early (RunFor then answers false)
    bool processInput = false;  // queued input reaches the handlers; otherwise taps are thrown away
    bool update = false;        // Update runs on every frame
    bool animate = false;       // the animators step on every frame
    bool stopOnKey = false;     // a queued key that stands for a tap ends the loop early; taps do not
};

class Scene {
public:
    // The most RunFor loops of one scene that may run inside each other.
    static constexpr int32_t kMaxRunForDepth = 8;

    explicit Scene(int32_t id);
    // Destroys the on-screen keyboard when it lives here, releases every sprite, finishes and
    // releases every animator.
    virtual ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Builds the scene's sprites and resources; runs once.
    virtual void Load() = 0;
    // Undoes Load; runs when all scenes are destroyed.
    virtual void Unload() = 0;
    // The scene becomes current.
    virtual void Activate() = 0;
    // The scene is being closed.
    virtual void Deactivate() = 0;
    // Current again after the scene above closed without a pending switch.
    virtual int32_t Resume() { return 0; }
    // Once per frame, before animators, input and drawing.
    virtual void Update() = 0;
    // True when Update changes nothing by itself (only animators and input change the scene).
    virtual bool UpdateIsIdle() const { return false; }
    // The queued stylus events, handed over on the loop thread by ProcessInput.
    virtual void StylusDown(int32_t x, int32_t y) { (void)x, (void)y; }
    virtual void StylusUp(int32_t x, int32_t y) { (void)x, (void)y; }
    virtual void StylusMove(int32_t x, int32_t y) { (void)x, (void)y; }
    // A stylus-down landed on this sprite.
    virtual void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) { (void)sprite, (void)x, (void)y; }
    // Keys, handed over on the frame loop by ProcessInput with the keys down at that moment.
    virtual void KeyDown(int32_t key, const KitKeyList* keys) { (void)key, (void)keys; }
    virtual void KeyUp(int32_t key, const KitKeyList* keys) { (void)key, (void)keys; }
    // A character typed on the physical keyboard (8 = backspace), handed over on the frame loop.
    virtual void CharTyped(int32_t character) { (void)character; }
    // The mouse wheel turned by `steps` notches (positive: away from the user), on the frame loop.
    virtual void Wheel(int32_t steps) { (void)steps; }
    // Whether this key going down stands for a tap here (the screen answers it by tapping for
    // the player): waits then treat it as the tap, stopping on it or throwing it away.
    virtual bool KeyActsAsTap(int32_t key) const {
        (void)key;
        return false;
    }
    // Sees every queued event before the listeners and handlers; true consumes it (an overlay
    // that the next key or tap closes).
    virtual bool InterceptInput(const InputEvent& event) {
        (void)event;
        return false;
    }
    // Pause or resume every started, unfinished animator at the current tick.
    virtual void PauseAnimators();
    virtual void ResumeAnimators();

    // The per-frame step.
    void RunFrame(KitSurface* backBuffer);
    // True when a frame would change nothing: the scene is not leaving, no animator is in its
    // list (none running, none waiting for its start), Update is idle and no input is queued.
    // A frame after a drawn one then draws the same picture. Loop thread.
    bool IsQuiet() const;
    // Steps every due animator, retires the finished ones, then (when asked) handles the input.
    // Re-entrant through RunFor; see "Nested frame loops" above.
    void RunAnimators(bool processInput);
    // Hands every queued event to the listeners and the stylus handlers, oldest first.
    void ProcessInput();
    // Draws the visible sprites, lowest layer first.
    void DrawSprites(KitSurface* surface);
    // The topmost visible, enabled sprite that answers the hit test, or null.
    Sprite* HitTest(int32_t x, int32_t y);
    // Runs frames for `duration` ms inside the current frame, until the scene leaves or the
    // application quits (either ends it at once); false when a tap or the quit stopped it. May be
    // called from an animator's Step or an input handler: see "Nested frame loops" above.
    bool RunFor(int32_t duration, const RunForOptions& options);
    // Whether a stylus-down, or a key-down that acts as a tap, is queued.
    bool TapPending() const;
    // Whether a key-down that acts as a tap is queued.
    bool KeyTapPending() const;

    // Queue a stylus event for the next frame (window thread); each returns 0.
    int32_t QueueStylusDown(int32_t x, int32_t y);
    int32_t QueueStylusUp(int32_t x, int32_t y);
    int32_t QueueStylusMove(int32_t x, int32_t y);
    // Queues a typed character (window thread); delivered to CharTyped by ProcessInput.
    int32_t QueueChar(int32_t character);
    // Queues a turn of the mouse wheel (window thread); delivered to Wheel.
    int32_t QueueWheel(int32_t steps);
    // Queues a key going down or up (window thread); delivered to KeyDown or KeyUp.
    int32_t QueueKey(int32_t key, bool down);
    // Throws away every queued event, under the InputLock.
    void DiscardInput();

    // Inserts by layer (below sprites of the same layer); returns the count before the call.
    int32_t AddSprite(Sprite* sprite);
    // Removes and releases (deletion at zero) the sprite when it is in the list.
    void RemoveSprite(Sprite* sprite);
    // Appends and takes a reference.
    void AddAnimator(Animator* animator);
    // Removes and releases (deletion at zero) the animator when it is in the list.
    void RemoveAnimator(Animator* animator);
    // Listeners are not counted: the caller keeps them alive while they are on the list.
    void AddInputListener(InputListener* listener);
    // Takes the listener off the list (first match).
    void RemoveInputListener(InputListener* listener);

    // Picture sprites (visible, not enabled); width or height -1 = the surface's.
    PictureSprite* AddPicture(KitSurface* surface, int32_t x, int32_t y, int32_t layer, int32_t sourceX,
                              int32_t sourceY, int32_t width, int32_t height, bool blend);
    PictureSprite* AddPictureFromResource(int32_t number, const char16_t* type, int32_t x, int32_t y,
                                          int32_t layer, int32_t sourceX, int32_t sourceY, int32_t width,
                                          int32_t height, bool blend);
    // The surface's colour key := its pixel at (x, y).
    static void SetColorKeyFromPixel(KitSurface* surface, int32_t x, int32_t y);
    // The same on a picture sprite's surface, also setting its colour-key blit flag.
    static void SetColorKeyFromPixel(PictureSprite* sprite, int32_t x, int32_t y);
    // Removes the sprite after `delay` ms (a RemoveAfterAnimator started now).
    void RemoveSpriteAfter(Sprite* sprite, int32_t delay);

    // Wrapped calls that keep the flags: loaded, active, leaving.
    void DoLoad();
    void DoUnload();
    void DoActivate();
    void DoDeactivate();

    int32_t Id() const { return m_id; }
    bool IsLoaded() const { return m_loaded; }
    bool IsActive() const { return m_active; }
    bool IsLeaving() const { return m_leaving; }
    // A scene that wants to close sets leaving; the application closes it next frame.
    void SetLeaving(bool leaving) { m_leaving = leaving; }

    const PtrArray<Sprite*>& Sprites() const { return m_sprites.Entries(); }
    const PtrArray<Animator*>& Animators() const { return m_animators.Entries(); }

protected:
    PtrArray<InputEvent> m_inputQueue;
    // The window's events that wait for the next frame while the frame clock holds (FrameClock.h).
    PtrArray<InputEvent> m_heldInput;
    // The scene's one reference to each sprite and each animator it shows or steps.
    RefList<Sprite> m_sprites;
    RefList<Animator> m_animators;
    PtrArray<InputListener*> m_listeners;
    bool m_tapToSpriteOff = false;
    int32_t m_lastEventTick = 0;

private:
    // SceneStack::QueueInput appends under the InputLock it already holds.
    friend bool SceneStack::QueueInput(int32_t type, int32_t x, int32_t y);

    int32_t QueueEvent(int32_t type, int32_t x, int32_t y);
    // An event from the window thread: queued now, or held for the next frame; the caller holds
    // the InputLock.
    void QueueWindowEvent(int32_t type, int32_t x, int32_t y);
    // Appends one event; the caller holds the InputLock.
    void AppendEvent(int32_t type, int32_t x, int32_t y, int32_t tick);
    // The start of every frame, and every frame of a RunFor: see FrameClock.h.
    void BeginFrame();

    // The animators whose Step is running, outermost first (more than one only when frame loops
    // nest); RunAnimators leaves them to the pass that stepped them.
    PtrArray<Animator*> m_stepping;
    // RunFor loops running now, inside each other.
    int32_t m_runForDepth = 0;
    int32_t m_id;
    bool m_loaded = false;
    bool m_active = false;
    bool m_leaving = false;
};
