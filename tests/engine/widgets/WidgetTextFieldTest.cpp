// Tests of TextField: clipping to the box, password display, the length limit and its caret,
// the tap flash and focus, and typing from a physical keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTestFont.h"
#include "base/WString.h"
#include "engine/widgets/TextField.h"
#include "engine/widgets/WidgetAnimators.h"
#include "support/TestHost.h"

using namespace widgettest;

namespace {

class WidgetTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildTestFont(&m_font);
        m_scene = m_host.Register<RecordingScene>(1);
        m_host.Push(1);
        m_host.Frame();
        SetFocusedTextField(nullptr);
    }
    void TearDown() override { SetFocusedTextField(nullptr); }

    // A 100 x 15 field at (20, 40) in the test font, owned by the scene.
    TextField* AddField(const char16_t* text) {
        TextField* field = new TextField(text, 20, 40, 5, 100, 15, 0);
        field->SetFont(&m_font);
        m_scene->AddSprite(field);
        return field;
    }

    // The field's pixels over its box, row by row.
    std::vector<KitColor> BoxPixels() {
        std::vector<KitColor> pixels;
        for (int32_t y = 40; y < 55; ++y)
            for (int32_t x = 20; x < 120; ++x) pixels.push_back(m_host.PixelAt(x, y));
        return pixels;
    }

    void ClearScreen() { m_host.Screen().FillRect(nullptr, 0, 0, nullptr); }

    // Declared first so that it outlives the scenes the host tears down.
    KitBitmapFont m_font;
    TestHost m_host;
    RecordingScene* m_scene = nullptr;
};

// Text x is left + 2, text y is top + (15 - 9) / 2.
constexpr int32_t kTextX = 22;
constexpr int32_t kTextY = 43;

TEST_F(WidgetTextFieldTest, TextWiderThanTheBoxShowsItsLast91Columns) {
    // 150 pixels: 29 'a' and a '|' whose whole cell is lit; the clip width is 100 - 6 - 2 = 92.
    std::u16string text(29, u'a');
    text += u'|';
    TextField* field = AddField(WString(text).c_str());
    ClearScreen();
    field->Draw(&m_host.Screen());

    // Text columns 58..148 appear at x 22..112; column 149 and anything right of it do not.
    for (int32_t x = kTextX - 1; x <= 118; ++x) {
        const int32_t column = x - kTextX + 58;
        const bool shown = x >= kTextX && column <= 148;
        const bool ink = shown && IsInk(text[column / kAdvance], column % kAdvance);
        EXPECT_EQ(m_host.PixelAt(x, kTextY + 4) == kInk, ink) << "x " << x << " text column " << column;
    }
}

TEST_F(WidgetTextFieldTest, PasswordShowsOneStarPerCharacterButKeepsTheText) {
    TextField* secret = AddField(u"abc");
    secret->SetPassword(true);
    ClearScreen();
    secret->Draw(&m_host.Screen());
    std::vector<KitColor> shown = BoxPixels();
    EXPECT_EQ(secret->GetText(), WString(u"abc"));

    m_scene->RemoveSprite(secret);
    TextField* stars = AddField(u"***");
    ClearScreen();
    stars->Draw(&m_host.Screen());
    EXPECT_EQ(shown, BoxPixels());

    stars->SetText(u"abc");
    ClearScreen();
    stars->Draw(&m_host.Screen());
    EXPECT_NE(shown, BoxPixels()) << "the font must tell stars from letters for this test to mean anything";
}

TEST_F(WidgetTextFieldTest, TwentyFirstCharacterIsRefusedAndTheCaretTurnsRedWhenFull) {
    TextField* field = AddField(u"");
    SetFocusedTextField(field);
    for (int32_t i = 0; i < 19; ++i) ASSERT_TRUE(field->AppendChar(u'a'));

    // Caret at text x + min(text width, clip width 92), on the text's last two rows.
    auto caretColour = [&] {
        ClearScreen();
        field->SetCaretOpacity(255);
        field->Draw(&m_host.Screen());
        return m_host.PixelAt(kTextX + 92 + 2, kTextY + kHeight - 1);
    };
    EXPECT_EQ(caretColour(), 0xFFFF00u);
    EXPECT_TRUE(field->AppendChar(u'a'));
    EXPECT_EQ(caretColour(), 0xFFu);

    EXPECT_FALSE(field->AppendChar(u'b'));
    EXPECT_FALSE(field->AppendText(u"b"));
    EXPECT_EQ(field->GetText(), WString(std::u16string(20, u'a')));

    // Without the focus the field shows no caret.
    SetFocusedTextField(nullptr);
    EXPECT_NE(caretColour(), 0xFFu);
}

TEST_F(WidgetTextFieldTest, BackspaceAndAppendTextKeepTheLimit) {
    TextField* field = AddField(u"");
    field->SetMaxLength(5);
    EXPECT_FALSE(field->Backspace());
    EXPECT_TRUE(field->AppendText(u"abcde"));
    EXPECT_FALSE(field->AppendText(u"f"));
    EXPECT_TRUE(field->Backspace());
    EXPECT_FALSE(field->AppendText(u"fg"));
    EXPECT_EQ(field->GetText(), WString(u"abcd"));
}

TEST_F(WidgetTextFieldTest, CaretBrightnessIsASawtoothOf765Ms) {
    struct Case {
        int32_t tick;
        int32_t opacity;
    };
    const Case cases[] = {{0, 255}, {3, 254}, {764, 1}, {765, 255}, {768, 254}, {-3, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CaretBlinkAnimator::OpacityAt(c.tick), c.opacity) << "tick " << c.tick;

    // The field's animator drives its caret every frame.
    TextField* field = AddField(u"");
    m_host.RunFrames(2);  // an animator is first stepped in the frame after its start tick
    EXPECT_EQ(field->GetCaretOpacity(),
              CaretBlinkAnimator::OpacityAt(TestHost::Now() - TestHost::kFramePeriod));
}

TEST_F(WidgetTextFieldTest, TapFlashesTheBoxAndFocusesTheField) {
    TextField* field = AddField(u"");
    const int32_t frames = m_host.PresentedFrames();
    m_host.Tap(30, 45);
    m_host.Frame();
    EXPECT_EQ(FocusedTextField(), field);
    ASSERT_EQ(m_scene->tapped.size(), 1u);
    EXPECT_EQ(m_scene->tapped[0], field);
    // The 25 ms flash ran frames of its own, and the fill is back to normal.
    EXPECT_GE(m_host.PresentedFrames() - frames, 3);
    EXPECT_EQ(field->GetFillOpacity(), TextField::kFillOpacity);

    // A tap beside the box does not move the focus.
    m_host.Tap(121, 45);
    m_host.Frame();
    EXPECT_EQ(FocusedTextField(), field);
}

TEST_F(WidgetTextFieldTest, RemovedFieldTakesItsCaretAnimatorAndTheFocusAlong) {
    const int32_t animators = m_scene->Animators().Count();
    TextField* field = AddField(u"x");
    EXPECT_EQ(m_scene->Animators().Count(), animators + 1);
    SetFocusedTextField(field);
    m_scene->RemoveSprite(field);
    EXPECT_EQ(m_scene->Animators().Count(), animators);
    EXPECT_EQ(FocusedTextField(), nullptr);
    m_host.Frame();
}

TEST_F(WidgetTextFieldTest, TypeIntoFocusedFieldTakesBackspaceAndPrintableCharacters) {
    EXPECT_FALSE(TypeIntoFocusedField(u'a')) << "no focused field";

    TextField* field = AddField(u"ab");
    field->SetMaxLength(4);
    SetFocusedTextField(field);
    struct Case {
        int32_t character;
        bool changed;
        const char16_t* text;
    };
    const Case cases[] = {
        {8, true, u"a"},
        {0x1F, false, u"a"},
        {0x20, true, u"a "},
        {0x7F, false, u"a "},
        {0x9F, false, u"a "},
        {0xE9, true, u"a \u00E9"},
        {0x100, false, u"a \u00E9"},
        {0x2603, false, u"a \u00E9"},
        {-1, false, u"a \u00E9"},
        {0x7E, true, u"a \u00E9~"},
        {0xA0, false, u"a \u00E9~"},  // full
        {8, true, u"a \u00E9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TypeIntoFocusedField(c.character), c.changed) << "character " << c.character;
        EXPECT_EQ(field->GetText(), WString(c.text)) << "character " << c.character;
    }
}

}  // namespace
