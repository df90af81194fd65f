// KeyFocus: moving through a screen's buttons and hot-spots by keys. It keeps the list of the
// screen's focusable sprites, a frame drawn round the focused one, and activates a sprite by
// tapping it for the player: a stylus down and up queued in its middle, so that the screen
// answers exactly as it answers the stylus (sounds, scene switches, stored data).
//
// The frame appears only with the first navigation key and goes at the next real tap, so that a
// screen used with the stylus looks as it always did. Up / Down and Tab / Shift+Tab move in list
// order (in the grid mode the arrows move to the nearest item in their direction, for keyboards
// of keys), Enter (and Space, unless the screen types) taps the focused item, Escape taps the
// screen's way back. F1 shows the screen's controls card.
//
// Depends on: the scene (its sprites, its input queue and its listener list), Sprite, the
// controls card. Everything runs on the frame loop; the scene routes KeyDown and InterceptInput
// here and holds the KeyFocus as a member.
#pragma once

#include <cstdint>

#include "base/RefList.h"
#include "base/RefPtr.h"
#include "engine/scenes/InputEvent.h"
#include "engine/widgets/ControlsCard.h"

class Scene;
class Sprite;
struct KitKeyList;

class KeyFocus : public InputListener {
public:
    // Under the controls card, above everything else.
    static constexpr int32_t kFrameLayer = ControlsCard::kLayer - 1;

    // What Space does: tap the focused item, or nothing here (it types into a text field).
    enum class SpaceKey { kActivates, kTypes };
    // How the arrows move: Up / Down through the list, or to the nearest item in each direction.
    enum class Arrows { kList, kGrid };

    KeyFocus();
    ~KeyFocus() override;
    KeyFocus(const KeyFocus&) = delete;
    KeyFocus& operator=(const KeyFocus&) = delete;

    // Joins the scene: the hidden frame on top and the listener that hides it at a tap.
    void Attach(Scene* scene, SpaceKey space, Arrows arrows);
    // Leaves the scene (from its Unload).
    void Detach();
    // Forgets every item and the way back and hides the frame (a visit starts, or the screen
    // rebuilds its sprites).
    void Clear();
    // Appends a focusable sprite (a reference is held). Items that are hidden or disabled are
    // passed over.
    void Add(Sprite* item);
    // Where the focus is and whether it shows: a screen that rebuilds its sprites (a list that
    // scrolls, a panel that comes and goes) refills the items and puts the focus back.
    struct Position {
        int32_t index = 0;
        bool shown = false;
    };
    Position Save() const { return Position{m_index, m_shown}; }
    void Restore(const Position& position);
    // What Space does from now on (a screen whose panel types, for one).
    void SetSpaceKey(SpaceKey space) { m_space = space; }
    // The sprite Escape taps (null: Escape does nothing here).
    void SetBack(Sprite* back);
    // The text of the controls card (see ControlsCard::Set).
    void SetControls(const char16_t* text);

    // Navigation, activation and the way back; true when the key was one of them.
    bool KeyDown(int32_t key, const KitKeyList* keys);
    // The controls card's share of the input (from Scene::InterceptInput).
    bool Intercept(const InputEvent& event) { return m_card.Intercept(event); }
    // Hides the frame (typing into a field, for one).
    void Hide();
    bool FrameShown() const { return m_shown; }
    // The focused item as the player sees it, or null.
    Sprite* Focused() const;
    // Taps the middle of the sprite for the player (its own tap does not hide the frame).
    void Tap(Sprite* sprite);
    // Queues a stylus down and up at (x, y) on the scene for the player, as a tap there would
    // (the frame stays).
    void TapAt(int32_t x, int32_t y);

    // A real stylus-down hides the frame.
    int32_t OnInput(int32_t type, int32_t x, int32_t y, int32_t tick) override;

private:
    class Frame;

    // Shows the frame: it joins the scene's sprites only while it is shown, so that a screen
    // used by the stylus holds exactly the sprites it always held.
    void Show();
    // Whether the item can take the focus now.
    static bool Usable(Sprite* item);
    // Steps through the list (+1 or -1) from the focus to the next usable item.
    void Step(int32_t direction);
    // Moves to the usable item nearest to the focus in the direction (dx, dy), if any.
    void MoveToward(int32_t dx, int32_t dy);
    // The index of the focused item as the player sees it (an item replaced by another on the
    // same spot, such as a keyboard's other key set, passes the focus on), or -1.
    int32_t FocusedIndex() const;

    Scene* m_scene = nullptr;
    // The focus's own references: the frame comes and goes from the scene, and items the screen
    // removes stay valid until the screen refills the list.
    RefPtr<Frame> m_frame;
    RefList<Sprite> m_items;
    RefPtr<Sprite> m_back;
    int32_t m_index = 0;
    bool m_shown = false;  // the frame is in the scene's sprite list
    // Taps queued by Tap that the listener will see: they must not hide the frame.
    int32_t m_ownTaps = 0;
    SpaceKey m_space = SpaceKey::kActivates;
    Arrows m_arrows = Arrows::kList;
    ControlsCard m_card;
};
