// GalleryScene: builds the widget gallery and routes its input.
#include "GalleryScene.h"

#include "engine/animators/BurstAnimator.h"
#include "engine/resources/ResourceCache.h"
#include "engine/sprites/PictureSprite.h"
#include "engine/widgets/BitmapText.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/NumberLabel.h"
#include "engine/widgets/OnScreenKeyboard.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/ScoreBubble.h"
#include "engine/widgets/Slider.h"
#include "engine/widgets/TextField.h"
#include "engine/widgets/TextLabel.h"
#include "engine/widgets/WidgetAnimators.h"
#include "platform/KitBitmapFont.h"

namespace {

// Resource numbers of the fonts. The keyboard's number goes straight to the keyboard and its
// fields, while the others pass through FontOrBuiltIn and may come back null.
constexpr int32_t kBigFont = 328;
constexpr int32_t kSmallFont = 194;
constexpr int32_t kKeyboardFont = 201;
constexpr int32_t kBubbleFont = 233;

// The handlers do nothing: the gallery shows the widgets and has no setting to change.
void OnCheck(Scene* scene, CheckBox* box) {
    (void)scene, (void)box;
}
void OnSlide(Scene* scene, Slider* slider) {
    (void)scene, (void)slider;
}

}  // namespace

GalleryScene::GalleryScene(int32_t id) : Scene(id) {}

GalleryScene::~GalleryScene() {
    // Covers a scene destroyed without a Deactivate before it, because the keyboard is a shared
    // instance and not one of the scene's members.
    OnScreenKeyboard::Destroy();
}

// Gives null for a font that is missing or has no glyphs. Labels pass that null on to SetFont,
// while widgets that need a real bitmap font are left out, so callers must keep the check.
KitBitmapFont* GalleryScene::FontOrBuiltIn(int32_t number) {
    KitBitmapFont* font = GetFont(number, u"GIF", 0);
    return font && font->HasGlyphs() ? font : nullptr;
}

// A missing or zero-width picture is replaced by one drawn in Load. The fallback is a member
// surface, so it lives as long as the scene.
KitSurface* GalleryScene::PictureOr(int32_t number, KitSurface* fallback) {
    KitSurface* picture = GetPicture(number, u"GIF");
    return picture && picture->GetWidth() > 0 ? picture : fallback;
}

void GalleryScene::Load() {
    // Off frame (hollow) and on frame (filled), 11 x 11 each.
    m_checkFrames.CreateSurface(kKitSurfaceOffscreen, 22, 11);
    // Right and bottom edges are exclusive. The mark spans 13 to 20 within the frame from 11 to
    // 22, which leaves two pixels free on each side.
    const KitRect off{0, 0, 11, 11}, on{11, 0, 22, 11}, mark{13, 2, 20, 9};
    m_checkFrames.DrawRect(&off, 0xFFFFFF, 0, nullptr);
    m_checkFrames.DrawRect(&on, 0xFFFFFF, 0, nullptr);
    m_checkFrames.FillRect(&mark, 0x00FF00, 0, nullptr);
    m_knob.CreateSurface(kKitSurfaceOffscreen, 7, 10);
    m_knob.FillRect(nullptr, 0x00C0FF, 0, nullptr);
    m_track.CreateSurface(kKitSurfaceOffscreen, 48, 4);
    m_track.FillRect(nullptr, 0x808080, 0, nullptr);
    // A striped ball on a magenta background (pixel (0, 0), the burst pieces' colour key).
    m_ball.CreateSurface(kKitSurfaceOffscreen, 64, 64);
    m_ball.FillRect(nullptr, 0xFF00FF, 0, nullptr);
    for (int32_t y = 0; y < 64; ++y) {
        // Everything is doubled to stay in whole numbers, as the centre lies at 31.5. The loop
        // finds the widest half-row inside the circle: row 31 has dy = -1 and gets 31, so it
        // covers 1 to 63, while row 0 has dy = -63 and stays empty, which keeps pixel (0, 0)
        // magenta.
        const int32_t dy = 2 * y - 63;
        int32_t half = 0;
        while ((2 * half + 2) * (2 * half + 2) + dy * dy <= 63 * 63) ++half;
        const KitRect row{32 - half, y, 32 + half, y + 1};
        m_ball.FillRect(&row, (y / 8) % 2 ? 0x2060FF : 0x20C0FF, 0, nullptr);
    }
    const KitRect shine{18, 14, 26, 20};
    m_ball.FillRect(&shine, 0xFFFFFF, 0, nullptr);
}

void GalleryScene::Activate() {
    KitBitmapFont* big = FontOrBuiltIn(kBigFont);
    KitBitmapFont* small = FontOrBuiltIn(kSmallFont);

    // Layer 0 keeps this behind the panel on 5 and the texts on 10.
    RectWidget* background = new RectWidget(0, 0, 0, 240, 320, 0x402010, {.visible = true});
    background->SetOpacity(255);
    AddSprite(background);

    TextLabel* title = new TextLabel(u"Widget gallery", 120, 10, 10, {.visible = true}, 0);
    title->SetFont(big);
    title->SetAnchor(1, 1);
    AddSprite(title);

    TextLabel* builtIn = new TextLabel(u"Built-in font, 7 pixels", 8, 22, 10, {.visible = true}, 0);
    builtIn->SetColor(0x00FFFF);
    AddSprite(builtIn);

    TextLabel* scoreCaption = new TextLabel(u"Score:", 8, 38, 10, {.visible = true}, -1);
    scoreCaption->SetFont(small);
    scoreCaption->SetAnchor(0, 1);
    AddSprite(scoreCaption);
    m_score = new NumberLabel(1200, 110, 38, 10, {.visible = true}, -1);
    m_score->SetFont(big);
    m_score->SetAnchor(2, 1);
    AddSprite(m_score);

    // Translucent panel with an outline behind the fields.
    RectWidget* panel = new RectWidget(4, 50, 5, 232, 62, 0xDF006B, {.visible = true});
    panel->SetOpacity(100);
    panel->SetOutline(true, 0xFFFFFF);
    AddSprite(panel);

    // The keyboard must exist before the fields, which it creates, and Deactivate destroys it
    // again.
    OnScreenKeyboard* keyboard =
        OnScreenKeyboard::Create(kKeyboardFont, 0x08C800, 0x08C800, 120, 1000, 22, 250, 101);
    m_name = keyboard->CreateTextField(kKeyboardFont, 10, 56, 100, 100, 15, u"Player", 10, 0);
    TextField* secret = keyboard->CreateTextField(kKeyboardFont, 126, 56, 100, 100, 15, u"secret", 10, 0);
    secret->SetPassword(true);
    secret->SetBorder(true, 0xC8C8C8);
    TextField* longText = keyboard->CreateTextField(kKeyboardFont, 10, 78, 100, 150, 15, u"", 60, 0);
    longText->SetText(u"A text longer than its box shows its end");
    longText->SetBorder(true, 0x08C800);
    // Typed characters go to the focused field, so CharTyped writes into the name until the focus
    // changes.
    SetFocusedTextField(m_name);

    // Picture texts: a bitmap text and the bubbles that fly into the score.
    if (big) {
        BitmapText* bitmap = new BitmapText(u"BitmapText", big, 8, 118, 10, {.visible = true}, -1);
        SetColorKeyFromPixel(bitmap, 0, 0);
        AddSprite(bitmap);
    }
    if (KitBitmapFont* bubbleFont = FontOrBuiltIn(kBubbleFont)) {
        // The collector is tied to m_score, so the number label has to be built before this block.
        CollectorAnimator* collector = new CollectorAnimator(this, m_score);
        AddAnimator(collector);
        collector->StartNow();
        const int32_t values[] = {250, 75, 1000};
        for (int32_t i = 0; i < 3; ++i) {
            ScoreBubble* bubble = new ScoreBubble(values[i], bubbleFont, 0, 0, 40, {.visible = true}, -1);
            SetColorKeyFromPixel(bubble, 0, 0);
            // The bubbles start at x = 30, 90 and 150, and the last argument grows from 1500 to
            // 2500, so each has its own course.
            collector->Add(bubble, KitPoint{30 + 60 * i, 220}, nullptr, 1500 + 500 * i);
        }
    }

    // Check boxes, off and on, and a slider on its track.
    KitSurface* frames = PictureOr(200, &m_checkFrames);
    // The script taps the first one on.
    AddSprite(new CheckBox(&OnCheck, 130, 120, 100, frames, false, -4, nullptr));
    AddSprite(new CheckBox(&OnCheck, 150, 120, 100, frames, false, -4, nullptr));
    TextLabel* checkCaption = new TextLabel(u"on / off", 168, 125, 10, {.visible = true}, -1);
    checkCaption->SetFont(small);
    checkCaption->SetAnchor(0, 1);
    AddSprite(checkCaption);

    KitSurface* track = PictureOr(197, &m_track);
    AddPicture(track, 130, 142, 19, 0, 0, -1, -1, false);
    // The travel comes from the track's real width, so the slider fits whether the track is the
    // resource picture or the drawn one.
    Slider* slider = new Slider(130, 144, 20, PictureOr(199, &m_knob), track->GetWidth(), 8,
                                {.visible = true, .enabled = true});
    slider->SetValue(0.75);
    slider->SetHandler(&OnSlide);
    AddSprite(slider);
    // Being a sprite only gets the slider drawn; its input comes through this second registration.
    AddInputListener(slider);

    // A burst that is still flying apart when the screenshot is taken. Its picture is drawn
    // here, so that the burst's pixels do not move with the game's artwork.
    PictureSprite* logo = AddPicture(&m_ball, 140, 160, 30, 0, 0, -1, -1, false);
    // Sixteen pieces of 16 x 16. They scatter by draws from the shared MinStdRandom, so the
    // picture repeats only while the seed and the number of draws before this point stay the same.
    BurstAnimator* burst =
        new BurstAnimator(this, logo, 4, 4, 16, 3000, BurstDirection::kOutward, 0.0f, 0.00001f);
    AddAnimator(burst);
    burst->StartNow();
}

void GalleryScene::Deactivate() {
    OnScreenKeyboard::Destroy();
}

void GalleryScene::SpriteTapped(Sprite* sprite, int32_t x, int32_t y) {
    (void)x, (void)y;
    // The instance is null once the keyboard is destroyed, so a tap then does nothing. The
    // keyboard goes by the sprite that was hit, not by the position.
    if (OnScreenKeyboard* keyboard = OnScreenKeyboard::Instance()) keyboard->HandleTap(sprite);
}

void GalleryScene::CharTyped(int32_t character) {
    TypeIntoFocusedField(character);
}
