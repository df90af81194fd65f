// QuestionBox: the panel and its centred lines.
#include "engine/widgets/QuestionBox.h"

#include <algorithm>
#include <vector>

#include "engine/scenes/Scene.h"
#include "engine/widgets/MeasureText.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/TextLabel.h"

namespace {

// Lays a question out as a panel with one label per line and keeps it on a scene for as long as
// the object lives. The constructor measures every line before it places anything, because the
// panel's size depends on the widest and tallest of them.
constexpr int32_t kScreenWidth = 240;
constexpr int32_t kPadding = 8;
constexpr int32_t kLineGap = 3;

// Empty lines are kept: "a\n\nb" gives three lines and an empty text gives one, so the count in
// the height sum is at least 1.
std::vector<WString> Lines(const WString& text) {
    std::vector<WString> lines;
    std::u16string_view rest = text.View();
    for (;;) {
        const size_t end = rest.find(u'\n');
        lines.emplace_back(rest.substr(0, end));
        if (end == std::u16string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

QuestionBox::QuestionBox(Scene& scene, KitBitmapFont* font, const WString& text, int32_t centreY,
                         int32_t layer)
    : m_scene(scene) {
    const std::vector<WString> lines = Lines(text);
    int32_t widest = 0;
    int32_t lineHeight = 0;
    for (const WString& line : lines) {
        const TextSize size = MeasureText(line, font, 0);
        widest = std::max(widest, size.width);
        lineHeight = std::max(lineHeight, size.height);
    }
    const int32_t count = static_cast<int32_t>(lines.size());
    // The cap of 236 leaves two pixels free on either side of the screen. Lines are not broken
    // here.
    m_width = std::min(kScreenWidth - 4, widest + 2 * kPadding);
    // Gaps lie only between lines: two lines of height 7 give 14 + 3 + 16 = 33.
    m_height = count * lineHeight + (count - 1) * kLineGap + 2 * kPadding;
    m_left = (kScreenWidth - m_width) / 2;
    m_top = centreY - m_height / 2;

    RectWidget* panel = new RectWidget(m_left, m_top, layer, m_width, m_height, kFill, {.visible = true});
    panel->SetOpacity(255);
    panel->SetOutline(true, kOutline);
    m_scene.AddSprite(panel);
    m_sprites.Append(panel);
    int32_t y = m_top + kPadding;
    for (const WString& line : lines) {
        const int32_t width = MeasureText(line, font, 0).width;
        TextLabel* label =
            new TextLabel(line, (kScreenWidth - width) / 2, y, layer + 1, {.visible = true}, 0);
        label->SetFont(font);
        m_scene.AddSprite(label);
        m_sprites.Append(label);
        y += lineHeight + kLineGap;
    }
}

QuestionBox::~QuestionBox() {
    // Goes backwards, so the labels leave before the panel under them.
    for (int32_t i = m_sprites.Count() - 1; i >= 0; --i) m_scene.RemoveSprite(m_sprites[i]);
}
