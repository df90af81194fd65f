// TextField: a box the player types into, with a blinking caret, a translucent fill and an
// optional password mode.
//
// The label's width and height hold the box; the text is measured separately. Only the
// FocusedTextField (the field last tapped, or the one a screen chose) shows its caret; the
// on-screen keyboard and TypeIntoFocusedField type into it. The caret's blink animator lives in
// the current scene's animator list while the caret is on.
#pragma once

#include <cstdint>

#include "base/RefPtr.h"
#include "engine/widgets/TextLabel.h"

class CaretBlinkAnimator;
class Scene;

class TextField : public TextLabel {
public:
    static constexpr int32_t kDefaultMaxLength = 20;
    static constexpr KitColor kDefaultBorderColor = 0xFFFF00;
    static constexpr KitColor kFullCaretColor = 0xFF;
    static constexpr int32_t kFillOpacity = 128;
    static constexpr int32_t kFlashOpacity = 200;
    static constexpr int32_t kFlashMs = 25;

    // A visible, enabled field; the caret is switched on (0xFFFF00, 6 x 2) and bordered.
    // Needs a current scene for the caret's animator.
    TextField(const WString& text, int32_t x, int32_t y, int32_t layer, int32_t boxWidth, int32_t boxHeight,
              int32_t letterSpacing);
    // Switches the caret off (its animator leaves the scene) and stops being focused.
    ~TextField() override;

    // Draws the box, the text (stars in password mode) and, when focused, the caret.
    void Draw(KitSurface* surface) override;
    // A hit flashes the box for 25 ms and makes this the FocusedTextField.
    bool HitTest(int32_t x, int32_t y) override;
    // The whole box.
    void GetRect(KitRect* rect) const override;
    // Measures the text into the text size; the box size stays.
    void Measure() override;

    // Caret colour and size; the clip box becomes (box width - caret width - 2, box height - 4).
    // On builds and starts the blink animator when there is none; off retires it.
    virtual void SetCaret(bool on, KitColor colour, int32_t width, int32_t height);
    // Set by the blink animator every frame.
    virtual void SetCaretOpacity(int32_t value);
    // Border (fill and frame) colour and flag; the fill opacity returns to 128.
    virtual void SetBorder(bool on, KitColor colour);
    // Opacity of the box fill (255 draws it opaque).
    virtual void SetFillOpacity(int32_t value);
    // Removes the last character; false when the text is empty.
    virtual bool Backspace();
    // Appends one character; false (no change) when the text would exceed the maximum length.
    virtual bool AppendChar(int32_t character);
    // Appends a text; false (no change) when the result would exceed the maximum length.
    virtual bool AppendText(const WString& text);

    // Characters that may be typed (20 at first).
    void SetMaxLength(int32_t maxLength) { m_maxLength = maxLength; }
    int32_t GetMaxLength() const { return m_maxLength; }
    // Password mode shows one "*" per character; GetText still returns the real text.
    void SetPassword(bool on);
    // Overwrites the text in place and empties it (a password leaves no copy in the field).
    void WipeText();
    bool IsPassword() const { return m_password; }
    // Current caret and fill opacity, and whether the caret is on (its animator exists).
    int32_t GetCaretOpacity() const { return m_caretOpacity; }
    int32_t GetFillOpacity() const { return m_fillOpacity; }
    bool HasCaret() const { return static_cast<bool>(m_caretAnimator); }

protected:
    int32_t m_maxLength = kDefaultMaxLength;
    // Measured size of the text as shown (the stars in password mode).
    int32_t m_textWidth = 0;
    int32_t m_textHeight = 0;
    bool m_bordered = true;
    KitColor m_borderColour = kDefaultBorderColor;
    int32_t m_fillOpacity = kFillOpacity;
    KitColor m_caretColour = kDefaultBorderColor;
    int32_t m_caretWidth = 6;
    int32_t m_caretHeight = 2;
    int32_t m_caretOpacity = 255;
    // The field's own reference to its caret's blink animator (the scene holds another).
    RefPtr<CaretBlinkAnimator> m_caretAnimator;
    // The scene the caret animator was added to (it is removed from there, wherever the field is
    // destroyed).
    Scene* m_caretScene = nullptr;
    bool m_password = false;
    // One "*" per character, rebuilt when the text changes in password mode (not per frame).
    WString m_stars;
};

// The field that receives typing, or null. Set when a field is tapped or by a screen; a field
// that is destroyed while focused clears it.
TextField* FocusedTextField();
void SetFocusedTextField(TextField* field);

// Physical keyboard typing into the FocusedTextField: 8 = Backspace; a character the fonts have
// (0x20..0x7E, 0xA0..0xFF) is appended under the field's limits; anything else is ignored, as
// is everything when no field is focused. True when the field's text changed.
bool TypeIntoFocusedField(int32_t character);
