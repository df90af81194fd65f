// OnScreenKeyboard: building the keys, the shift and caps-lock state machine, and typing into
// the focused text field.
#include "engine/widgets/OnScreenKeyboard.h"

#include <cassert>
#include <memory>

#include "base/WString.h"
#include "engine/resources/ResourceCache.h"
#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/TextField.h"
#include "engine/widgets/TextLabel.h"

namespace {

// Builds a tappable keyboard from sprites on the current scene and turns taps on them into edits
// of the focused text field. Create fills the one process-wide handle and Build adds both key sets
// to the scene, the second hidden. HandleTap recovers a key's code from the sprite's tag, and
// switching sets only changes which sprites are visible. The keyboard keeps plain pointers to its
// scene, keys and fields, so it must be destroyed while that scene still exists.
std::unique_ptr<OnScreenKeyboard> g_keyboard;

constexpr int32_t kRowCount = 4;
constexpr int32_t kRowPitch = 14;
// A 13-pixel key on a 14-pixel pitch leaves one free pixel between neighbours, both across and
// down.
constexpr int32_t kKeySize = 13;
constexpr int32_t kKeyPitch = 14;
constexpr int32_t kBackspaceWidth = 19;

// The first character of both top rows is a backslash.
constexpr const char16_t* kRows[2][kRowCount] = {
    {u"\\1234567890-=", u"qwertyuiop[]", u"asdfghjkl;'", u"zxcvbnm,./"},
    {u"\\!@#$%^&*()_+", u"QWERTYUIOP{}", u"ASDFGHJKL:\"", u"ZXCVBNM<>?"},
};
// The indent also sizes the special key in front of a row: it is one pixel narrower than the
// indent, so in row 1 Caps is 29 wide and the first letter starts at 30.
constexpr int32_t kIndent[kRowCount] = {0, 30, 40, 50};
// The special key at the start of rows 1 to 3.
constexpr const char16_t* kSpecialCaption[kRowCount] = {nullptr, u"Caps", u"Shift", u"Space"};
// Must stay in step with kSpecialCaption, as Build reads both by row. Row 0 has no special key in
// front; its Backspace is added after the last character key.
constexpr int32_t kSpecialCode[kRowCount] = {0, OnScreenKeyboard::kCapsCode, OnScreenKeyboard::kShiftCode,
                                             OnScreenKeyboard::kSpaceCode};

}  // namespace

OnScreenKeyboard* OnScreenKeyboard::Create(int32_t fontNumber, KitColor keyFill, KitColor keyOutline,
                                           int32_t keyOpacity, int32_t tagBase, int32_t originX,
                                           int32_t originY, int32_t layer) {
    assert(!g_keyboard && "OnScreenKeyboard::Create: a keyboard exists already");
    KitBitmapFont* font = GetFont(fontNumber, u"GIF", 0);
    g_keyboard.reset(
        new OnScreenKeyboard(font, keyFill, keyOutline, keyOpacity, tagBase, originX, originY, layer));
    g_keyboard->Build();
    return g_keyboard.get();
}

// The keyboard is forgotten before it goes, so that nothing its removal sets off finds it.
void OnScreenKeyboard::Destroy() {
    // The move empties the handle at once, and the destructor runs when this local goes out of
    // scope. With no keyboard both steps do nothing.
    std::unique_ptr<OnScreenKeyboard> keyboard = std::move(g_keyboard);
}

void OnScreenKeyboard::DestroyOn(const Scene* scene) {
    // The scene check keeps the teardown of one scene from taking away a keyboard that lives on
    // another.
    if (g_keyboard && g_keyboard->m_scene == scene) Destroy();
}

OnScreenKeyboard* OnScreenKeyboard::Instance() {
    return g_keyboard.get();
}

// The scene is fixed here: later additions and removals go to it even when another scene has
// become current.
OnScreenKeyboard::OnScreenKeyboard(KitBitmapFont* font, KitColor keyFill, KitColor keyOutline,
                                   int32_t keyOpacity, int32_t tagBase, int32_t originX, int32_t originY,
                                   int32_t layer)
    : m_scene(SceneStack::CurrentScene()),
      m_tagBase(tagBase),
      m_font(font),
      m_keyFill(keyFill),
      m_keyOutline(keyOutline),
      m_keyOpacity(keyOpacity),
      m_originX(originX),
      m_originY(originY),
      m_layer(layer) {
    assert(m_scene && "OnScreenKeyboard: needs a current scene");
}

OnScreenKeyboard::~OnScreenKeyboard() {
    if (!m_scene) return;
    for (TextField* field : m_fields) m_scene->RemoveSprite(field);
    for (Sprite* sprite : m_specialKeys) m_scene->RemoveSprite(sprite);
    for (PtrArray<Sprite*>& set : m_keySets)
        for (Sprite* sprite : set) m_scene->RemoveSprite(sprite);
}

// The key and its label carry the same tag, so either one leads HandleTap to the same code. Both
// go into the same list, so ToggleSets hides or shows them together.
void OnScreenKeyboard::AddKey(PtrArray<Sprite*>& list, int32_t x, int32_t row, int32_t width, int32_t code,
                              const char16_t* caption, int32_t labelX, KeyLabel placement, bool visible) {
    if (!m_scene) return;
    // With originY 100, row 2 has its middle at 128 and its key covers 122 to 134, six pixels on
    // either side of the middle.
    const int32_t middle = m_originY + kRowPitch * row;
    RectWidget* key = new RectWidget(x, middle - 6, m_layer, width, kKeySize, m_keyFill,
                                     {.visible = visible, .enabled = true});
    key->SetOpacity(m_keyOpacity);
    key->SetOutline(true, m_keyOutline);
    key->tag = m_tagBase + code;
    m_scene->AddSprite(key);
    list.Append(key);

    TextLabel* label = new TextLabel(WString(caption), labelX, middle, m_layer + 1, {.visible = visible}, 0);
    label->SetFont(m_font);
    label->SetAnchor(placement == KeyLabel::kCentred ? 1 : 0, 1);
    label->tag = key->tag;
    m_scene->AddSprite(label);
    list.Append(label);
}

// The special keys are made once, during the first pass, and kept in a list of their own, so they
// stay visible whichever set is showing.
void OnScreenKeyboard::Build() {
    for (int32_t set = 0; set < 2; ++set) {
        const bool visible = set == 0;
        for (int32_t row = 0; row < kRowCount; ++row) {
            if (set == 0 && row > 0)
                AddKey(m_specialKeys, m_originX - 6, row, kIndent[row] - 1, kSpecialCode[row],
                       kSpecialCaption[row], m_originX - 3, KeyLabel::kLeftAnchored, true);
            const char16_t* keys = kRows[set][row];
            for (int32_t i = 0; keys[i] != 0; ++i) {
                const char16_t caption[2] = {keys[i], 0};
                // The third key of row 1 (i = 2) starts at originX - 6 + 30 + 28 = originX + 52,
                // with its label centred at originX + 59.
                const int32_t x = m_originX - 6 + kIndent[row] + kKeyPitch * i;
                AddKey(m_keySets[set], x, row, kKeySize, keys[i], caption, x + 7, KeyLabel::kCentred,
                       visible);
            }
            // The 13 keys of row 0 end just before originX + 175, so starting at 176 keeps the
            // one-pixel gap. The label sits at 185, the middle of the 19-pixel key.
            if (set == 0 && row == 0)
                AddKey(m_specialKeys, m_originX + 176, 0, kBackspaceWidth, kBackspaceCode, u"BS",
                       m_originX + 185, KeyLabel::kCentred, true);
        }
    }
}

// The new field does not take the focus here; keys reach it only once it is tapped or named
// through SetFocusedTextField.
TextField* OnScreenKeyboard::CreateTextField(int32_t fontNumber, int32_t x, int32_t y, int32_t layer,
                                             int32_t boxWidth, int32_t boxHeight, const WString& text,
                                             int32_t maxLength, int32_t letterSpacing) {
    TextField* field = new TextField(text, x, y, layer + 1, boxWidth, boxHeight, letterSpacing);
    field->SetMaxLength(maxLength);
    if (m_scene) m_scene->AddSprite(field);
    m_fields.Append(field);
    field->SetFont(GetFont(fontNumber, u"GIF", 0));
    return field;
}

// Leaves m_oneShotShift alone, so each caller has to bring the flag in line with the set now
// showing.
void OnScreenKeyboard::ToggleSets() {
    for (Sprite* sprite : m_keySets[m_currentSet]) sprite->visible = false;
    m_currentSet = (m_currentSet + 1) % 2;
    for (Sprite* sprite : m_keySets[m_currentSet]) sprite->visible = true;
}

// True means that a key was hit, not that the text changed: Backspace on an empty field still
// flashes and returns true. Without a focused field nothing flashes and the shift state stays as
// it was.
bool OnScreenKeyboard::HandleTap(Sprite* sprite) {
    TextField* field = FocusedTextField();
    if (!field || !sprite) return false;
    const int32_t code = sprite->tag - m_tagBase;
    // Character codes lie far below the special ones (the highest on the keys is '}', 125), so the
    // two ranges cannot meet. The special range relies on the four codes being consecutive, from
    // Backspace to Space.
    const bool characterKey = code >= 0 && code < 500;
    const bool specialKey = code >= kBackspaceCode && code <= kSpaceCode;
    if (!characterKey && !specialKey) return false;

    // The key acts only after the scene has run for the length of the flash.
    sprite->SetOpacity(255);
    if (m_scene) m_scene->RunFor(kFlashMs, {.animate = true});
    sprite->SetOpacity(m_keyOpacity);

    // Set and flag together give three states: set 0 is lower case, set 1 with the flag is a
    // one-shot shift, and set 1 without it is caps lock.
    switch (code) {
        case kBackspaceCode:
            field->Backspace();
            break;
        case kCapsCode:
            // Caps during a one-shot shift keeps the shifted set as a caps lock.
            if (m_oneShotShift)
                m_oneShotShift = false;
            else
                ToggleSets();
            break;
        case kShiftCode:
            // Shift under caps lock gives one more upper-case character, then lower case.
            if (m_currentSet == 1 && !m_oneShotShift) {
                // The shifted set is already showing, so only the flag changes; the next character
                // then switches back to set 0.
                m_oneShotShift = true;
            } else {
                // From lower case this shows set 1 and raises the flag; a second Shift before any
                // character undoes both.
                ToggleSets();
                m_oneShotShift = !m_oneShotShift;
            }
            break;
        case kSpaceCode:
            field->AppendText(WString(u" "));
            if (m_oneShotShift) {
                ToggleSets();
                m_oneShotShift = false;
            }
            break;
        default:
            // The character was fixed by the tapped key's tag, so switching sets first does not
            // alter it: a shifted Q still types code 81.
            if (m_oneShotShift) {
                ToggleSets();
                m_oneShotShift = false;
            }
            field->AppendChar(code);
            break;
    }
    return true;
}
