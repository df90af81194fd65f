// Tests of the controls: the check box's tap area and toggle, the slider's drag, and the
// rectangle widget as a visible box or an invisible hot-spot.
#include <gtest/gtest.h>

#include "WidgetTestFont.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/Slider.h"
#include "platform/KitSurface.h"
#include "sound/Sound.h"
#include "support/TestHost.h"

using namespace widgettest;

namespace {

// Exercises the check box, slider and rectangle, both by direct calls and by input sent through a
// pushed scene. A hit in the check box's HitTest toggles it and calls its handler, while the
// slider works as an input listener and stays out of the hit test. The handlers are static
// functions, so they report through static members, which SetUp resets because they outlive each
// fixture. Drawing is checked by reading single pixels back from the host's screen.
class WidgetControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene = m_host.Register<RecordingScene>(1);
        m_host.Push(1);
        m_host.Frame();
        s_toggles = 0;
        s_lastScene = nullptr;
        s_sliderCalls = 0;
    }

    static void OnToggle(Scene* scene, CheckBox* box) {
        (void)box;
        ++s_toggles;
        s_lastScene = scene;
    }
    static void OnSlide(Scene* scene, Slider* slider) {
        (void)slider;
        ++s_sliderCalls;
        s_lastScene = scene;
    }

    TestHost m_host;
    RecordingScene* m_scene = nullptr;
    static inline int32_t s_toggles = 0;
    static inline int32_t s_sliderCalls = 0;
    static inline Scene* s_lastScene = nullptr;
};

TEST_F(WidgetControlsTest, CheckBoxHitMarginWidensTheTapArea) {
    // Two 20 x 11 frames side by side.
    KitSurface frames;
    frames.CreateSurface(kKitSurfaceOffscreen, 40, 11);
    struct Case {
        int32_t margin;
        int32_t x;
        bool hit;
    };
    const Case cases[] = {
        {-10, 39, false}, {-10, 40, true}, {-10, 79, true}, {-10, 80, false},  // both sides
        {5, 49, false},   {5, 50, true},   {5, 74, true},   {5, 75, false},    // right side only
        {0, 69, true},    {0, 70, false},
    };
    // Each case needs a fresh, unchecked box, since a hit toggles it: the state afterwards equals
    // the hit. The box spans x 50 to 69; margin -10 widens that to 40 to 79 on both sides, margin
    // 5 to 50 to 74 on the right alone.
    for (const Case& c : cases) {
        CheckBox box(&OnToggle, 50, 100, 1, &frames, false, c.margin, nullptr);
        EXPECT_EQ(box.width, 20);
        EXPECT_EQ(box.height, 11);
        EXPECT_EQ(box.HitTest(c.x, 105), c.hit) << "margin " << c.margin << " x " << c.x;
        EXPECT_EQ(box.GetState(), c.hit);
        EXPECT_EQ(box.sourceX, c.hit ? 20 : 0);
    }
    // Rows outside the box never hit, whatever the margin.
    CheckBox box(&OnToggle, 50, 100, 1, &frames, false, -10, nullptr);
    EXPECT_FALSE(box.HitTest(60, 99));
    EXPECT_FALSE(box.HitTest(60, 111));
}

TEST_F(WidgetControlsTest, TappedCheckBoxTogglesAndCallsItsHandlerWithTheScene) {
    KitSurface frames;
    frames.CreateSurface(kKitSurfaceOffscreen, 22, 22);
    CheckBox* box = new CheckBox(&OnToggle, 50, 100, 1, &frames, true, 0, nullptr);
    EXPECT_EQ(box->height, 11) << "with blend the lower half is the alpha mask";
    m_scene->AddSprite(box);
    box->SetState(true);
    EXPECT_EQ(s_toggles, 0) << "SetState does not call the handler";

    m_host.Tap(55, 105);
    m_host.Frame();
    EXPECT_FALSE(box->GetState());
    EXPECT_EQ(s_toggles, 1);
    EXPECT_EQ(s_lastScene, m_scene);

    box->enabled = false;
    m_host.Tap(55, 105);
    m_host.Frame();
    EXPECT_EQ(s_toggles, 1);
}

TEST_F(WidgetControlsTest, CheckBoxHoldsItsClickSoundWhileItLives) {
    KitSurface frames;
    frames.CreateSurface(kKitSurfaceOffscreen, 22, 11);
    Sound* click = new Sound(99999, u"WAVE");  // no such resource: plays nothing
    // The test's own reference, which keeps the sound alive after the box has given up its one.
    // With the box the count is 2.
    click->AddRef();
    {
        CheckBox box(&OnToggle, 0, 0, 1, &frames, false, 0, click);
        EXPECT_EQ(click->RefCount(), 2);
        EXPECT_TRUE(box.HitTest(5, 5));
        EXPECT_EQ(s_toggles, 1);
    }
    EXPECT_EQ(click->RefCount(), 1);
    click->Release();
}

TEST_F(WidgetControlsTest, SliderFollowsTheDragAndStaysAtOneBeyondTheTrack) {
    // A 7 x 10 knob on a 48 x 8 track at (65, 172): the track becomes 10 high, top 167.
    KitSurface knob;
    knob.CreateSurface(kKitSurfaceOffscreen, 7, 10);
    Slider* slider = new Slider(65, 172, 20, &knob, 48, 8, {.visible = true, .enabled = true});
    slider->SetHandler(&OnSlide);
    m_scene->AddSprite(slider);
    m_scene->AddInputListener(slider);
    KitRect rect;
    slider->GetRect(&rect);
    EXPECT_EQ(rect.top, 167);
    EXPECT_EQ(rect.bottom, 177);
    EXPECT_FALSE(slider->HitTest(70, 170));

    // A down outside the track starts nothing.
    EXPECT_EQ(slider->OnInput(kInputDown, 64, 170, 0), 0);
    EXPECT_EQ(slider->OnInput(kInputMove, 90, 170, 0), 0);
    EXPECT_EQ(s_sliderCalls, 0);

    // Down in the middle: (68 + 20 - 3 - 65) / 41.
    EXPECT_EQ(slider->OnInput(kInputDown, 88, 170, 0), 1);
    // The 3 is half the knob's width of 7, rounded down, and the 41 is the knob's travel, 48 - 7.
    EXPECT_DOUBLE_EQ(slider->GetValue(), 20.0 / 41.0);
    EXPECT_EQ(s_sliderCalls, 1);
    // Moves past the right end, and far off the track vertically, keep the value at 1.
    const int32_t moves[] = {120, 200, 239};
    for (int32_t x : moves) {
        slider->OnInput(kInputMove, x, 300, 0);
        EXPECT_EQ(slider->GetValue(), 1.0);
    }
    // One call for the down and one for each of the three moves, although the value stayed at 1
    // after the first of them.
    EXPECT_EQ(s_sliderCalls, 4);
    slider->OnInput(kInputMove, 0, 170, 0);
    EXPECT_EQ(slider->GetValue(), 0.0);

    // Up ends the drag (with a last handler call); later moves are ignored.
    slider->OnInput(kInputUp, 0, 170, 0);
    EXPECT_FALSE(slider->IsDragging());
    // Four so far, one for the move to 0 and one for the up.
    EXPECT_EQ(s_sliderCalls, 6);
    slider->OnInput(kInputMove, 100, 170, 0);
    EXPECT_EQ(s_sliderCalls, 6);
    EXPECT_EQ(s_lastScene, m_scene);

    // Through the scene's input queue, as the screens use it.
    m_scene->QueueStylusDown(110, 170);
    m_scene->QueueStylusUp(110, 170);
    // Down and up both reach the slider in this one frame, with one handler call each. 110 - 3 -
    // 65 = 42 exceeds the travel of 41, so the value is held at 1.
    m_host.Frame();
    EXPECT_EQ(slider->GetValue(), 1.0);
    EXPECT_EQ(s_sliderCalls, 8);
    EXPECT_TRUE(m_scene->tapped.empty()) << "the slider never answers the hit test";
    // The slider was added to the scene twice, as sprite and as listener, so the listener entry is
    // taken out separately.
    m_scene->RemoveInputListener(slider);
}

TEST_F(WidgetControlsTest, SliderDrawsItsKnobAtTheValue) {
    KitSurface knob;
    knob.CreateSurface(kKitSurfaceOffscreen, 7, 10);
    knob.FillRect(nullptr, 0x00FF00, 0, nullptr);
    Slider slider(65, 172, 20, &knob, 48, 8, {.visible = true, .enabled = true});
    slider.SetValue(1.0);
    m_host.Screen().FillRect(nullptr, 0, 0, nullptr);
    slider.Draw(&m_host.Screen());
    // left + 1.0 x (48 - 7) = 106 .. 112.
    EXPECT_EQ(m_host.PixelAt(105, 170), 0u);
    EXPECT_EQ(m_host.PixelAt(106, 170), 0x00FF00u);
    // The knob's last column is 106 + 7 - 1 = 112 and its last row 167 + 10 - 1 = 176.
    EXPECT_EQ(m_host.PixelAt(112, 176), 0x00FF00u);
    EXPECT_EQ(m_host.PixelAt(113, 170), 0u);
}

TEST_F(WidgetControlsTest, InvisibleRectangleStillDeliversTheTap) {
    m_host.Screen().FillRect(nullptr, 0x123456, 0, nullptr);
    // Read back instead of comparing with 0x123456, so a screen format that rounds colours does
    // not matter.
    const KitColor background = m_host.PixelAt(0, 0);
    RectWidget* hotSpot =
        new RectWidget(21, 100, 10000, 150, 26, 0x000000, {.visible = true, .enabled = true});
    // Opacity 0 leaves the visible flag set, so the rectangle still takes taps while nothing of it
    // is drawn.
    hotSpot->SetOpacity(0);
    hotSpot->tag = 7;
    m_scene->AddSprite(hotSpot);
    m_scene->DrawSprites(&m_host.Screen());
    EXPECT_EQ(m_host.PixelAt(21, 100), background);
    EXPECT_EQ(m_host.PixelAt(100, 112), background);

    // The last pixel inside the rectangle: 21 + 150 - 1 and 100 + 26 - 1.
    m_host.Tap(170, 125);
    m_host.Frame();
    ASSERT_EQ(m_scene->tapped.size(), 1u);
    EXPECT_EQ(m_scene->tapped[0], hotSpot);
    m_host.Tap(171, 125);  // right edge is exclusive
    m_host.Frame();
    // The list was not cleared, so a count of still 1 means that the second tap reached no sprite.
    EXPECT_EQ(m_scene->tapped.size(), 1u);
}

TEST_F(WidgetControlsTest, RectangleFillsTranslucentlyAndOutlines) {
    KitSurface& screen = m_host.Screen();
    screen.FillRect(nullptr, 0, 0, nullptr);
    RectWidget box(10, 10, 1, 20, 10, 0x0000FF, {.visible = true, .enabled = true});
    box.SetOpacity(255);
    box.SetOutline(true, 0xFFFFFF);
    box.Draw(&screen);
    // The outline lies inside the 20 x 10 box, over the fill, so its far corner is (29, 19).
    EXPECT_EQ(m_host.PixelAt(10, 10), 0xFFFFFFu);
    EXPECT_EQ(m_host.PixelAt(29, 19), 0xFFFFFFu);
    EXPECT_EQ(m_host.PixelAt(15, 15), 0x0000FFu);
    EXPECT_EQ(m_host.PixelAt(30, 15), 0u);

    screen.FillRect(nullptr, 0, 0, nullptr);
    box.SetOpacity(128);
    // The outline gets a colour but is switched off. If drawn, it would put green at (10, 10) and
    // leave no blue to measure there.
    box.SetOutline(false, 0x00FF00);
    box.Draw(&screen);
    const KitColor half = m_host.PixelAt(10, 10);
    // Half of 0xFF over black is about 0x80; the range leaves room for rounding.
    EXPECT_GT(half & 0xFF, 0x60u);
    EXPECT_LT(half & 0xFF, 0xA0u);
}

}  // namespace
