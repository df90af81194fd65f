// Tests of the on-screen keyboard: its layout, the shift and caps-lock state machine, typing
// into the focused field, and what it does not handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTestFont.h"
#include "base/WString.h"
#include "engine/resources/ResourceCache.h"
#include "engine/scenes/SceneStack.h"
#include "engine/widgets/OnScreenKeyboard.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/TextField.h"
#include "engine/widgets/TextLabel.h"
#include "support/TestHost.h"

using namespace widgettest;

namespace {

// Drives the on-screen keyboard as a user would: a tap goes through the host to the scene, on to
// HandleTap and into the focused text field. The fixture pushes a scene, creates the keyboard on
// it, then adds a field and focuses it. Keyboard and focus are process-wide, so TearDown clears
// both for the next test. The tests look keys up by tag among the scene's sprites and check the
// field's text, the key set shown and what is left on the scene.
constexpr int32_t kTagBase = 1000;
constexpr int32_t kOriginX = 22;
constexpr int32_t kOriginY = 110;
constexpr int32_t kLayer = 101;

// Hands every tapped sprite to the keyboard, as the screens that own one do.
class KeyboardScene : public RecordingScene {
public:
    using RecordingScene::RecordingScene;
    void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) override {
        // The base class records the tap first, so tapped and handled stay parallel: entry i of
        // both belongs to the same tap. Without a keyboard instance the entry is false.
        RecordingScene::SpriteTapped(sprite, x, y);
        OnScreenKeyboard* keyboard = OnScreenKeyboard::Instance();
        handled.push_back(keyboard && keyboard->HandleTap(sprite));
    }
    std::vector<bool> handled;
};

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene = m_host.Register<KeyboardScene>();
        m_host.Push(1);
        m_host.Frame();
        // Create is given no scene, so one has to be pushed before it runs.
        m_keyboard =
            OnScreenKeyboard::Create(201, 0x08C800, 0x08C800, 120, kTagBase, kOriginX, kOriginY, kLayer);
        m_field = m_keyboard->CreateTextField(201, 85, 76, 100, 100, 15, u"", 10, 0);
        SetFocusedTextField(m_field);
    }
    void TearDown() override {
        OnScreenKeyboard::Destroy();
        SetFocusedTextField(nullptr);
    }

    // Turns a key's name in a tap sequence into its code. The four names must be compared before
    // the fallback, which takes just the first character: Space would otherwise become S. The name
    // must not be empty.
    static int32_t Code(const std::u16string& key) {
        if (key == u"BS") return OnScreenKeyboard::kBackspaceCode;
        if (key == u"Shift") return OnScreenKeyboard::kShiftCode;
        if (key == u"Caps") return OnScreenKeyboard::kCapsCode;
        if (key == u"Space") return OnScreenKeyboard::kSpaceCode;
        return key[0];
    }

    // The visible key with this code, or null.
    RectWidget* VisibleKey(int32_t code) {
        // Both key sets stay on the scene and the visible flag tells them apart: the backslash
        // exists in each set under one code. Labels carry their key's tag too, so the cast picks
        // out the rectangle.
        for (Sprite* sprite : m_scene->Sprites()) {
            RectWidget* key = dynamic_cast<RectWidget*>(sprite);
            if (key && key->visible && key->tag == kTagBase + code) return key;
        }
        return nullptr;
    }

    // Taps the middle of the visible key (where its label lies on top) through the scene.
    void TapKey(const std::u16string& name) {
        RectWidget* key = VisibleKey(Code(name));
        ASSERT_NE(key, nullptr) << "no visible key " << WString(name).ToUtf8();
        m_scene->tapped.clear();
        m_scene->handled.clear();
        // A key is 13 pixels high, so 6 down from its top is the middle row. The tap takes effect
        // in the frame that follows.
        m_host.Tap(key->left + key->GetWidth() / 2, key->top + 6);
        m_host.Frame();
        ASSERT_EQ(m_scene->tapped.size(), 1u);
        EXPECT_EQ(m_scene->tapped[0], key) << "the label is not enabled, so the key gets the tap";
        // Holds for every tap made here: backspace on an empty field and a character refused by a
        // full one still count as handled.
        EXPECT_TRUE(m_scene->handled[0]);
    }

    TestHost m_host;
    KeyboardScene* m_scene = nullptr;
    OnScreenKeyboard* m_keyboard = nullptr;
    TextField* m_field = nullptr;
};

TEST_F(KeyboardTest, KeysLieOnTheirRowsAndColumns) {
    struct Case {
        int32_t code;
        int32_t left, top, width;
    };
    // Columns and rows are 14 pixels apart and character keys 13 wide, which leaves a gap of one.
    // A wide key at the left shifts the rest of its row: Caps covers 16 to 44, so q starts at 46.
    // Backspace follows the 13 characters of the top row, at 16 + 13 x 14 = 198.
    const Case cases[] = {
        {u'\\', 16, 104, 13},
        {u'=', 16 + 12 * 14, 104, 13},
        {OnScreenKeyboard::kBackspaceCode, 198, 104, 19},
        {OnScreenKeyboard::kCapsCode, 16, 118, 29},
        {u'q', 46, 118, 13},
        {u']', 46 + 11 * 14, 118, 13},
        {OnScreenKeyboard::kShiftCode, 16, 132, 39},
        {u'\'', 56 + 10 * 14, 132, 13},
        {OnScreenKeyboard::kSpaceCode, 16, 146, 49},
        {u'z', 66, 146, 13},
        {u'/', 66 + 9 * 14, 146, 13},
    };
    for (const Case& c : cases) {
        RectWidget* key = VisibleKey(c.code);
        ASSERT_NE(key, nullptr) << "code " << c.code;
        EXPECT_EQ(key->left, c.left) << "code " << c.code;
        EXPECT_EQ(key->top, c.top) << "code " << c.code;
        EXPECT_EQ(key->GetWidth(), c.width) << "code " << c.code;
        EXPECT_EQ(key->GetHeight(), 13);
        EXPECT_EQ(key->layer, kLayer);
        EXPECT_EQ(key->GetFillOpacity(), 120);
        EXPECT_TRUE(key->enabled);
    }
    // Labels sit one layer up, centred on character keys and BS, carry the key's tag and take no taps.
    int32_t labels = 0;
    for (Sprite* sprite : m_scene->Sprites()) {
        TextLabel* label = dynamic_cast<TextLabel*>(sprite);
        // The field passes the cast as well and must not be counted as a key's label.
        if (!label || label == m_field) continue;
        ++labels;
        EXPECT_FALSE(label->enabled);
        EXPECT_EQ(label->layer, kLayer + 1);
        if (label->tag == kTagBase + u'q') {
            EXPECT_EQ(label->anchorX, 53);
        }
        if (label->tag == kTagBase + OnScreenKeyboard::kBackspaceCode) {
            EXPECT_EQ(label->anchorX, kOriginX + 185);
            EXPECT_EQ(label->horizontalAnchor, 1);
        }
        if (label->tag == kTagBase + OnScreenKeyboard::kSpaceCode) {
            EXPECT_EQ(label->anchorX, kOriginX - 3);
            EXPECT_EQ(label->horizontalAnchor, 0);
            EXPECT_EQ(label->verticalAnchor, 1);
        }
    }
    // Each set has 13 + 12 + 11 + 10 = 46 character keys; the four special keys are shared by both
    // sets.
    EXPECT_EQ(labels, 2 * 46 + 4);
    EXPECT_EQ(VisibleKey(u'Q'), nullptr) << "the shifted set starts hidden";
    EXPECT_EQ(m_field->layer, 101);
    EXPECT_EQ(m_field->GetMaxLength(), 10);
    EXPECT_EQ(m_field->GetFont(), GetFont(201, u"GIF", 0));
}

// Shift holds for one character, and a space uses it up too; a second Shift takes it back. Caps
// holds until the next Caps. When they are mixed, the last one tapped decides: Caps then Shift
// gives A and then a, Shift then Caps gives A and then B.
TEST_F(KeyboardTest, ShiftAndCapsLockTypeAndSwitchTheKeySets) {
    struct Case {
        std::vector<std::u16string> taps;
        const char16_t* text;
        int32_t set;
        bool oneShot;
    };
    const Case cases[] = {
        {{u"q"}, u"q", 0, false},
        {{u"Shift"}, u"", 1, true},
        {{u"Shift", u"Q", u"q"}, u"Qq", 0, false},
        {{u"Shift", u"Shift", u"a"}, u"a", 0, false},
        {{u"Caps", u"A", u"B"}, u"AB", 1, false},
        {{u"Caps", u"A", u"Caps", u"a"}, u"Aa", 0, false},
        {{u"Caps", u"Shift", u"A", u"a"}, u"Aa", 0, false},
        {{u"Shift", u"Caps", u"A", u"B"}, u"AB", 1, false},
        {{u"Space"}, u" ", 0, false},
        {{u"Shift", u"Space", u"a"}, u" a", 0, false},
        {{u"\\"}, u"\\", 0, false},
        {{u"Shift", u"\\"}, u"\\", 0, false},
        {{u"Shift", u"\""}, u"\"", 0, false},
        {{u"BS"}, u"", 0, false},
        {{u"a", u"b", u"BS"}, u"a", 0, false},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::u16string& tap : c.taps) trace += WString(tap).ToUtf8() + " ";
        // Caps leads back from either shifted state. After the case that ends on a lone Shift it
        // takes two taps: the first turns the one-shot into the lock, the second releases the
        // lock.
        SCOPED_TRACE(trace);
        // Start each sequence from lower case and an empty field.
        while (m_keyboard->CurrentSet() != 0 || m_keyboard->OneShotShift()) TapKey(u"Caps");
        m_field->SetText(u"");

        for (const std::u16string& tap : c.taps) TapKey(tap);
        EXPECT_EQ(m_field->GetText(), WString(c.text));
        EXPECT_EQ(m_keyboard->CurrentSet(), c.set);
        EXPECT_EQ(m_keyboard->OneShotShift(), c.oneShot);
        EXPECT_EQ(VisibleKey(u'a') != nullptr, c.set == 0);
        EXPECT_EQ(VisibleKey(u'A') != nullptr, c.set == 1);
    }
}

TEST_F(KeyboardTest, EleventhCharacterIsRefusedWithMaximumTen) {
    for (int32_t i = 0; i < 11; ++i) TapKey(u"m");
    EXPECT_EQ(m_field->GetText(), WString(std::u16string(10, u'm')));
}

TEST_F(KeyboardTest, TapFlashesTheKeyOnlyWhenAFieldIsFocused) {
    RectWidget* key = VisibleKey(u'k');
    int32_t frames = m_host.PresentedFrames();
    EXPECT_TRUE(m_keyboard->HandleTap(key));
    // The flash presents its frames inside HandleTap, as no frame is run here. With frames 20 ms
    // apart, 70 / 20 rounds down to 3.
    EXPECT_GE(m_host.PresentedFrames() - frames, 70 / TestHost::kFramePeriod);
    EXPECT_EQ(key->GetFillOpacity(), 120);
    EXPECT_EQ(m_field->GetText(), WString(u"k"));

    SetFocusedTextField(nullptr);
    frames = m_host.PresentedFrames();
    EXPECT_FALSE(m_keyboard->HandleTap(key));
    // Shift needs a focused field as well, though it types nothing; otherwise the set checked
    // below would be 1.
    EXPECT_FALSE(m_keyboard->HandleTap(VisibleKey(OnScreenKeyboard::kShiftCode)));
    EXPECT_EQ(m_host.PresentedFrames(), frames) << "no flash";
    EXPECT_EQ(m_keyboard->CurrentSet(), 0);
    EXPECT_EQ(m_field->GetText(), WString(u"k"));
}

TEST_F(KeyboardTest, SpritesThatAreNotKeysAreNotHandled) {
    // Each tag either lies below the base or gives a code that no key has, such as 1500 - 1000 =
    // 500.
    const int32_t tags[] = {0, kTagBase - 1, kTagBase + 500, kTagBase + 10000, kTagBase + 10005, 333};
    for (int32_t tag : tags) {
        RectWidget other(0, 0, 1, 10, 10, 0, {.visible = true, .enabled = true});
        other.tag = tag;
        EXPECT_FALSE(m_keyboard->HandleTap(&other)) << "tag " << tag;
    }
    // A tap beside the keys reaches no key.
    m_host.Tap(5, 200);
    m_host.Frame();
    EXPECT_TRUE(m_scene->tapped.empty());
    EXPECT_EQ(m_field->GetText(), WString(u""));
}

TEST_F(KeyboardTest, DestroyRemovesEveryKeyAndFieldFromTheScene) {
    // Every key and every label is a sprite of its own: 184 for the two sets, 8 for the shared
    // keys and 1 for the field.
    EXPECT_EQ(m_scene->Sprites().Count(), 2 * 2 * 46 + 2 * 4 + 1);
    OnScreenKeyboard::Destroy();
    EXPECT_EQ(OnScreenKeyboard::Instance(), nullptr);
    EXPECT_EQ(m_scene->Sprites().Count(), 0);
    EXPECT_EQ(FocusedTextField(), nullptr) << "the destroyed field is no longer focused";
    OnScreenKeyboard::Destroy();
    m_host.Frame();
}

// The keyboard is held process-wide, its sprites live on the scene: a scene destroyed while the
// keyboard is still on it (the window closed with the keyboard shown) takes the keyboard along,
// and a keyboard on another scene stays.
TEST_F(KeyboardTest, DestroyingTheScenesTakesTheKeyboardOnThemAlong) {
    // From here on m_scene, m_keyboard and m_field point to destroyed objects and must not be
    // used.
    SceneStack::DestroyAllScenes();
    EXPECT_EQ(OnScreenKeyboard::Instance(), nullptr);
    EXPECT_EQ(FocusedTextField(), nullptr);

    KeyboardScene* other = m_host.Register<KeyboardScene>(2);
    KeyboardScene* keyboardScene = m_host.Register<KeyboardScene>(3);
    m_host.Push(3);
    OnScreenKeyboard::Create(201, 0x08C800, 0x08C800, 120, kTagBase, kOriginX, kOriginY, kLayer);
    // UnregisterScene hands the scene to the caller, and reset destroys it. Scene 2 was never
    // pushed and holds no keyboard, so the instance must survive; scene 3 was on the stack when
    // Create ran.
    SceneStack::UnregisterScene(other).reset();
    EXPECT_NE(OnScreenKeyboard::Instance(), nullptr);
    SceneStack::UnregisterScene(keyboardScene).reset();
    EXPECT_EQ(OnScreenKeyboard::Instance(), nullptr);
}

}  // namespace
