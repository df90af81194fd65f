// TextField: the typing box, its caret, its tap flash and the process-wide focused field.
#include "engine/widgets/TextField.h"

#include <algorithm>
#include <string>

#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "engine/widgets/MeasureText.h"
#include "engine/widgets/WidgetAnimators.h"
#include "platform/KitSurface.h"

namespace {
// Keeps an editable line of text in a box, draws it with a caret, and names the one field that
// typing reaches through a process-wide pointer. A tap sets that pointer in HitTest; typed
// characters then pass the length check in AppendText and end in SetText. The caret's animator
// lives on the scene that was current when the caret was switched on, and the destructor takes it
// off again.
TextField* g_focusedTextField = nullptr;
}  // namespace

TextField* FocusedTextField() {
    return g_focusedTextField;
}
void SetFocusedTextField(TextField* field) {
    g_focusedTextField = field;
}

// Takes 8 as Backspace and otherwise only the printable Latin-1 ranges, so control codes such as
// 0x7F to 0x9F are refused. False means that nothing was changed.
bool TypeIntoFocusedField(int32_t character) {
    TextField* field = FocusedTextField();
    if (!field) return false;
    if (character == 8) return field->Backspace();
    bool printable = (character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF);
    if (!printable) return false;
    return field->AppendChar(character);
}

TextField::TextField(const WString& text, int32_t x, int32_t y, int32_t layer, int32_t boxWidth,
                     int32_t boxHeight, int32_t letterSpacing)
    : TextLabel(text, x, y, layer, {.visible = true, .enabled = true}, letterSpacing) {
    // The box size has to be set before SetCaret, which works out the clip width from it.
    m_width = boxWidth;
    m_height = boxHeight;
    m_clipHeight = boxHeight - 4;
    TextField::Measure();
    TextField::SetCaret(true, kDefaultBorderColor, 6, 2);
    TextField::SetBorder(true, kDefaultBorderColor);
}

TextField::~TextField() {
    // The animator was given a pointer to this field, so it must leave its scene before the field
    // is gone.
    TextField::SetCaret(false, m_caretColour, m_caretWidth, m_caretHeight);
    // A destroyed field must not stay the typing target.
    if (g_focusedTextField == this) g_focusedTextField = nullptr;
}

void TextField::Measure() {
    if (m_password) {
        // One star per character. Draw shows this string in place of the text, so it has to be
        // rebuilt whenever the text or the password mode changes.
        m_stars = WString(std::u16string(m_text.Length(), u'*'));
        TextSize size = MeasureText(m_stars, m_font, m_letterSpacing);
        m_textWidth = size.width;
        m_textHeight = size.height;
    } else {
        TextSize size = MeasureText(m_text, m_font, m_letterSpacing);
        m_textWidth = size.width;
        m_textHeight = size.height;
    }
}

void TextField::SetPassword(bool on) {
    m_password = on;
    Measure();
}

void TextField::WipeText() {
    m_text.Wipe();
    m_stars.Wipe();
    // Brings the stored size and the star string in line with the wiped text.
    Measure();
}

void TextField::GetRect(KitRect* rect) const {
    rect->left = left;
    rect->top = top;
    rect->right = left + m_width;
    rect->bottom = top + m_height;
}

// Has side effects on a hit: it runs the current scene for the flash and moves the focus, so it is
// not a plain query.
bool TextField::HitTest(int32_t x, int32_t y) {
    bool hit = x >= left && x < left + m_width && y >= top && y < top + m_height;
    if (!hit) return false;
    m_fillOpacity = kFlashOpacity;
    if (Scene* scene = SceneStack::CurrentScene())
        scene->RunFor(kFlashMs, {.stopOnTap = true, .animate = true});
    m_fillOpacity = kFillOpacity;
    // The focus moves only after the flash; until then the previous field is still the typing
    // target.
    g_focusedTextField = this;
    return true;
}

void TextField::SetCaret(bool on, KitColor colour, int32_t width, int32_t height) {
    m_caretColour = colour;
    m_caretWidth = width;
    m_caretHeight = height;
    // Two pixels on the left and the caret's width are kept free: a box 100 wide with a caret 6
    // wide clips its text at 92. This also runs when the caret is already on, so a second call
    // just changes its look.
    SetClip(m_width - width - 2, m_height - 4);
    if (on && !m_caretAnimator) {
        m_caretAnimator.Reset(new CaretBlinkAnimator(this));
        // Remembered because another scene may be current when the caret is switched off.
        m_caretScene = SceneStack::CurrentScene();
        if (m_caretScene) m_caretScene->AddAnimator(m_caretAnimator.Get());
        m_caretAnimator->StartNow();
    } else if (!on && m_caretAnimator) {
        // The animator is finished and taken off its scene while the pointer is still held, and
        // only then let go.
        m_caretAnimator->Finish();
        if (m_caretScene) m_caretScene->RemoveAnimator(m_caretAnimator.Get());
        m_caretAnimator.Reset();
        m_caretScene = nullptr;
    }
}

void TextField::SetCaretOpacity(int32_t value) {
    m_caretOpacity = value;
}

// Also puts the fill opacity back to its resting value. Draw uses this colour for both the fill
// and the outline, and skips both when the border is off.
void TextField::SetBorder(bool on, KitColor colour) {
    m_borderColour = colour;
    m_bordered = on;
    SetFillOpacity(kFillOpacity);
}

void TextField::SetFillOpacity(int32_t value) {
    m_fillOpacity = value;
}

bool TextField::Backspace() {
    if (m_text.IsEmpty()) return false;
    // The check above keeps the new length from becoming -1.
    SetText(m_text.Left(static_cast<int32_t>(m_text.Length()) - 1));
    return true;
}

bool TextField::AppendChar(int32_t character) {
    char16_t one = static_cast<char16_t>(character);
    return AppendText(WString(&one, 1));
}

bool TextField::AppendText(const WString& text) {
    // All or nothing: with a maximum of 10 and 9 characters present, two more are refused and the
    // text stays as it was, while one more fits.
    if (static_cast<int64_t>(m_text.Length() + text.Length()) > m_maxLength) return false;
    SetText(m_text + text);
    return true;
}

void TextField::Draw(KitSurface* surface) {
    KitRect box;
    GetRect(&box);
    if (m_bordered) {
        KitBltFx fx;
        fx.opacity = static_cast<uint8_t>(std::clamp(m_fillOpacity, 0, 255));
        surface->FillRect(&box, m_borderColour, m_fillOpacity != 255 ? kKitFillOpacity : 0, &fx);
        surface->DrawRect(&box, m_borderColour, 0, nullptr);
    }
    int32_t textX = left + 2;
    int32_t textY = top + (m_height - m_textHeight) / 2;
    DrawClippedText(surface, textX, textY, m_password ? m_stars : m_text, m_textWidth, m_textHeight);

    if (m_caretAnimator && g_focusedTextField == this) {
        KitRect caret;
        // Follows the end of the text, but stops at the clip edge. In the box of width 100, a text
        // 120 wide puts the caret at left + 94, so its 6 pixels end at the box's right edge.
        caret.left = textX + std::min(m_textWidth, m_clipWidth);
        caret.top = textY + m_textHeight - m_caretHeight;
        caret.right = caret.left + m_caretWidth;
        caret.bottom = caret.top + m_caretHeight;
        // The caret changes colour once the maximum is reached, when AppendText would refuse
        // another character.
        bool full = static_cast<int64_t>(m_text.Length()) >= m_maxLength;
        KitBltFx fx;
        fx.opacity = static_cast<uint8_t>(std::clamp(m_caretOpacity, 0, 255));
        surface->FillRect(&caret, full ? kFullCaretColor : m_caretColour,
                          m_caretOpacity != 255 ? kKitFillOpacity : 0, &fx);
    }
}
