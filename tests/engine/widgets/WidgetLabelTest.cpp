// Tests of the text widgets' layout: measuring, anchoring and per-character drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTestFont.h"
#include "base/WString.h"
#include "engine/widgets/BitmapText.h"
#include "engine/widgets/MeasureText.h"
#include "engine/widgets/NumberLabel.h"
#include "engine/widgets/TextLabel.h"
#include "engine/widgets/WidgetAnimators.h"
#include "support/TestHost.h"

using namespace widgettest;

namespace {

class WidgetLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildTestFont(&m_font);
        m_host.Register<RecordingScene>(1);
        m_host.Push(1);
        m_host.Frame();
    }

    // Declared first so that it outlives the scenes the host tears down.
    KitBitmapFont m_font;
    TestHost m_host;
};

TEST_F(WidgetLabelTest, CentredLabelKeepsItsCentreWhenTheTextGrows) {
    TextLabel label(u"ab", 120, 50, 1, {.visible = true}, 0);
    label.SetFont(&m_font);
    label.SetAnchor(1, 1);
    EXPECT_EQ(label.left, 120 - 10 / 2);
    EXPECT_EQ(label.top, 50 - kHeight / 2);

    label.SetText(u"abcdef");
    EXPECT_EQ(label.left, 120 - 30 / 2);
    EXPECT_EQ(label.top, 50 - kHeight / 2);
    KitRect rect;
    label.GetRect(&rect);
    EXPECT_EQ(rect.right - rect.left, 30);
}

TEST_F(WidgetLabelTest, MeasureAddsSpacingPerCharacterForLabelsAndBetweenCharactersForBitmapText) {
    struct Case {
        const char16_t* text;
        int32_t spacing;
        int32_t labelWidth;
        int32_t bitmapWidth;
    };
    const Case cases[] = {
        {u"abc", 2, 15 + 6, 15 + 4},
        {u"abc", 0, 15, 15},
        {u"abc", -1, 15 - 3, 15 - 2},
        {u"7", 2, 5 + 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spacing " << c.spacing << " length " << WString(c.text).Length());
        TextSize size = MeasureText(c.text, &m_font, c.spacing);
        EXPECT_EQ(size.width, c.labelWidth);
        EXPECT_EQ(size.height, kHeight);
        BitmapText bitmap(c.text, &m_font, 0, 0, 1, {.visible = true}, c.spacing);
        EXPECT_EQ(bitmap.width, c.bitmapWidth);
        EXPECT_EQ(bitmap.height, kHeight);
    }
    // The built-in font: the kit's width plus the spacing, 7 pixels high.
    TextSize builtIn = MeasureText(u"abc", nullptr, 2);
    EXPECT_EQ(builtIn.width, MeasureKitWidth(u"abc", nullptr) + 6);
    EXPECT_GT(builtIn.width, 6);
    EXPECT_EQ(builtIn.height, kBuiltInFontHeight);
}

TEST_F(WidgetLabelTest, BreakIntoLinesBreaksAtSpacesAndCutsOnlyWordsWiderThanALine) {
    const struct {
        const char16_t* text;
        int32_t width;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"", 50, {u""}},
        {u"ab cd ef", 25, {u"ab cd", u"ef"}},
        {u"ab cd ef", 40, {u"ab cd ef"}},
        {u"abcdefghijkl", 50, {u"abcdefghij", u"kl"}},
        // An address is cut after a part of it rather than inside one.
        {u"at example.org:65535!", 50, {u"at", u"example.", u"org:65535!"}},
        {u"abc", 3, {u"a", u"b", u"c"}},  // a line narrower than a character holds one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.text).ToUtf8() + " in " + std::to_string(c.width));
        std::vector<std::u16string> lines;
        for (const WString& line : BreakIntoLines(c.text, &m_font, 0, c.width))
            lines.emplace_back(line.View());
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(WidgetLabelTest, ShortenToWidthKeepsTheLongestBeginningThatFitsWithAnEllipsis) {
    // Every character is 5 pixels wide (with spacing 1: 6).
    const struct {
        const char16_t* text;
        int32_t spacing;
        int32_t width;
        const char16_t* shown;
    } cases[] = {
        {u"abcdef", 0, 30, u"abcdef"},   // fits exactly
        {u"abcdefg", 0, 30, u"abc..."},  // six characters' room: three and the dots
        {u"abcdefg", 1, 36, u"abc..."},
        {u"ab   defg", 0, 40, u"ab..."},  // no spaces before the dots
        {u"abcdefg", 0, 14, u""},         // not even the dots fit
        {u"", 0, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.text).ToUtf8() + " in " + std::to_string(c.width));
        EXPECT_EQ(ShortenToWidth(c.text, &m_font, c.spacing, c.width), WString(c.shown));
    }
}

TEST_F(WidgetLabelTest, LabelAndBitmapTextDrawEachCharacterFollowedByTheSpacing) {
    KitSurface& screen = m_host.Screen();
    screen.FillRect(nullptr, 0, 0, nullptr);
    TextLabel label(u"aa", 10, 10, 1, {.visible = true}, 2);
    label.SetFont(&m_font);
    label.Draw(&screen);
    // 'a' lights column 2 of its cell; the second cell starts after 5 + 2 pixels.
    const int32_t ink = InkColumn(u'a');
    EXPECT_EQ(m_host.PixelAt(10 + ink, 14), kInk);
    EXPECT_EQ(m_host.PixelAt(10 + 7 + ink, 14), kInk);
    EXPECT_NE(m_host.PixelAt(10 + 5 + ink, 14), kInk);

    // A bitmap text holds the same picture on a key-coloured background of its own.
    BitmapText bitmap(u"aa", &m_font, 0, 0, 1, {.visible = true}, 2);
    KitColor colour = 0;
    bitmap.surface->GetPixel(ink, 4, &colour);
    EXPECT_EQ(colour, kInk);
    bitmap.surface->GetPixel(7 + ink, 4, &colour);
    EXPECT_EQ(colour, kInk);
    bitmap.surface->GetPixel(0, 0, &colour);
    EXPECT_EQ(KitColorTo565(colour), KitColorTo565(BitmapText::kColorKey));
}

TEST_F(WidgetLabelTest, NumberLabelShowsItsValueInDecimalAndReMeasures) {
    NumberLabel label(7, 100, 0, 1, {.visible = true}, 0);
    label.SetFont(&m_font);
    label.SetAnchor(2, 0);
    EXPECT_EQ(label.GetText(), WString(u"7"));
    EXPECT_EQ(label.left, 95);
    label.SetValue(-1234);
    EXPECT_EQ(label.GetValue(), -1234);
    EXPECT_EQ(label.GetText(), WString(u"-1234"));
    EXPECT_EQ(label.left, 100 - 25);
}

}  // namespace
