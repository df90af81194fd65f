// ControlsCard: building, showing and closing the controls card, and its share of the input.
#include "engine/widgets/ControlsCard.h"

#include <algorithm>
#include <string_view>

#include "base/WString.h"
#include "engine/resources/ResourceCache.h"
#include "engine/scenes/InputEvent.h"
#include "engine/scenes/Scene.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/TextLabel.h"
#include "platform/WindowMessages.h"

namespace {

// The fonts every screen shares (the large one for titles, the small one for labels).
constexpr int32_t kTitleFont = 195;
constexpr int32_t kLineFont = 194;
constexpr int32_t kWidth = 224;
constexpr int32_t kPadding = 6;
constexpr int32_t kTitleGap = 4;
// The colours of the hall of fame's panels: a deep blue fill under a light blue outline.
constexpr KitColor kFill = 0x5A1E00;
constexpr int32_t kFillOpacity = 230;
constexpr KitColor kOutline = 0xFABE50;

}  // namespace

ControlsCard::~ControlsCard() {
    Close();
}

void ControlsCard::Set(Scene* scene, const char16_t* text) {
    Close();
    m_scene = scene;
    m_text = text;
}

bool ControlsCard::Intercept(const InputEvent& event) {
    if (m_swallowStylus && (event.type == kInputMove || event.type == kInputUp)) {
        if (event.type == kInputUp) m_swallowStylus = false;
        return true;
    }
    if (!IsOpen()) {
        if (event.type == kInputKeyDown && event.x == VK_F1 && m_scene && m_text) {
            Open();
            return true;
        }
        return false;
    }
    switch (event.type) {
        case kInputDown:
            m_swallowStylus = true;
            Close();
            return true;
        case kInputKeyDown:
            Close();
            return true;
        case kInputKeyUp:
        case kInputChar:
        case kInputMove:
        case kInputUp:
            // While the card is open nothing else is typed or dragged.
            return true;
        default:
            return false;
    }
}

void ControlsCard::Open() {
    if (IsOpen() || !m_scene || !m_text) return;
    KitBitmapFont* titleFont = GetFont(kTitleFont, u"GIF", 0);
    KitBitmapFont* lineFont = GetFont(kLineFont, u"GIF", 0);

    // The lines first, measured, so that the panel can be sized round them.
    const std::u16string_view text(m_text);
    PtrArray<TextLabel*> labels;
    int32_t height = kPadding;
    size_t start = 0;
    for (int32_t index = 0; start <= text.size(); ++index) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) end = text.size();
        auto* label =
            new TextLabel(WString(text.substr(start, end - start)), 120, 0, kLayer + 1, {.visible = true}, 0);
        label->SetFont(index == 0 ? titleFont : lineFont);
        int32_t width = 0, lineHeight = 0;
        label->GetSize(&width, &lineHeight);
        label->SetAnchor(index == 0 ? 1 : 0, 0);
        label->SetPosition(index == 0 ? 120 : (240 - kWidth) / 2 + kPadding, height);
        height += lineHeight + (index == 0 ? kTitleGap : 1);
        labels.Append(label);
        start = end + 1;
    }
    height += kPadding;

    const int32_t top = std::max(0, (320 - height) / 2);
    auto* panel = new RectWidget((240 - kWidth) / 2, top, kLayer, kWidth, height, kFill,
                                 {.visible = true, .enabled = true});
    panel->SetOpacity(kFillOpacity);
    panel->SetOutline(true, kOutline);
    m_scene->AddSprite(panel);
    m_sprites.Append(panel);
    for (int32_t i = 0; i < labels.Count(); ++i) {
        TextLabel* label = labels[i];
        label->SetPosition(label->anchorX, label->anchorY + top);
        m_scene->AddSprite(label);
        m_sprites.Append(label);
    }
}

void ControlsCard::Close() {
    if (!m_scene) return;
    for (int32_t i = m_sprites.Count() - 1; i >= 0; --i) m_scene->RemoveSprite(m_sprites[i]);
    m_sprites.Clear();
}
