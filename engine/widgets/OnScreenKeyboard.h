// OnScreenKeyboard: the small QWERTY keyboard of tappable keys that screens lay over themselves
// to ask for text. One at a time, held process-wide.
//
// Keys are RectWidgets with a TextLabel on each; set 0 holds the lower-case keys, set 1 the
// shifted ones (created hidden, on the same spots). Shift gives one upper-case character, Caps
// locks the shifted set. Typing goes to the FocusedTextField. A key's tag is the tag base plus
// its character code, or plus 10001 (BS), 10002 (Shift), 10003 (Caps), 10004 (Space).
#pragma once

#include <cstdint>
#include <memory>

#include "base/PtrArray.h"
#include "platform/KitTypes.h"

class KitBitmapFont;
class Scene;
class Sprite;
class TextField;
class WString;

class OnScreenKeyboard {
public:
    static constexpr int32_t kBackspaceCode = 10001;
    static constexpr int32_t kShiftCode = 10002;
    static constexpr int32_t kCapsCode = 10003;
    static constexpr int32_t kSpaceCode = 10004;
    static constexpr int32_t kFlashMs = 70;

    // Builds the keyboard on the current scene and makes it the process-wide one. The font is
    // GetFont(fontNumber, "GIF", 0). Call only while none exists.
    static OnScreenKeyboard* Create(int32_t fontNumber, KitColor keyFill, KitColor keyOutline,
                                    int32_t keyOpacity, int32_t tagBase, int32_t originX, int32_t originY,
                                    int32_t layer);
    // Removes every sprite of the keyboard from its scene and forgets it; nothing when none.
    static void Destroy();
    // Destroy, when the keyboard lives on this scene: what a scene calls as it tears itself down,
    // so that the keyboard never outlives the sprites and the scene it points at.
    static void DestroyOn(const Scene* scene);
    // The process-wide keyboard, or null.
    static OnScreenKeyboard* Instance();

    // Builds a text field on layer + 1 with the given font and maximum length, adds it to the
    // keyboard's scene and remembers it (it is removed with the keyboard).
    TextField* CreateTextField(int32_t fontNumber, int32_t x, int32_t y, int32_t layer, int32_t boxWidth,
                               int32_t boxHeight, const WString& text, int32_t maxLength,
                               int32_t letterSpacing);
    // Handles a tapped sprite when it is one of the keys (and a field is focused): flashes it,
    // then types, deletes or shifts. True when the sprite was a key.
    bool HandleTap(Sprite* sprite);

    // The visible key set (0 lower case, 1 shifted) and whether it returns after one character.
    int32_t CurrentSet() const { return m_currentSet; }
    bool OneShotShift() const { return m_oneShotShift; }
    // The keys and their labels (key first, then its label) of a key set (0 or 1), and the
    // special keys, row by row: what a screen moves a key focus over.
    const PtrArray<Sprite*>& KeySet(int32_t set) const { return m_keySets[set == 0 ? 0 : 1]; }
    const PtrArray<Sprite*>& SpecialKeys() const { return m_specialKeys; }
    // The scene the keys live in.
    Scene* GetScene() const { return m_scene; }

    OnScreenKeyboard(const OnScreenKeyboard&) = delete;
    OnScreenKeyboard& operator=(const OnScreenKeyboard&) = delete;

private:
    // Only Create makes one and only the process-wide handle destroys it.
    friend struct std::default_delete<OnScreenKeyboard>;

    OnScreenKeyboard(KitBitmapFont* font, KitColor keyFill, KitColor keyOutline, int32_t keyOpacity,
                     int32_t tagBase, int32_t originX, int32_t originY, int32_t layer);
    ~OnScreenKeyboard();

    // Both key sets, row by row, with the special keys of set 0.
    void Build();
    // Where a key's label sits on labelX.
    enum class KeyLabel { kLeftAnchored, kCentred };
    // A key of `width` at (x, row's top) with the given code and its label at (labelX, row's
    // middle), both added to the scene and to `list`; shown or hidden as `visible` says.
    void AddKey(PtrArray<Sprite*>& list, int32_t x, int32_t row, int32_t width, int32_t code,
                const char16_t* caption, int32_t labelX, KeyLabel placement, bool visible);
    // Hides the current key set and shows the other.
    void ToggleSets();

    Scene* m_scene;
    PtrArray<TextField*> m_fields;
    PtrArray<Sprite*> m_specialKeys;
    PtrArray<Sprite*> m_keySets[2];
    int32_t m_tagBase;
    int32_t m_currentSet = 0;
    bool m_oneShotShift = false;
    KitBitmapFont* m_font;
    KitColor m_keyFill;
    KitColor m_keyOutline;
    int32_t m_keyOpacity;
    int32_t m_originX;
    int32_t m_originY;
    int32_t m_layer;
};
