// StatusPanel: breaking the message into lines and placing the box and the lines.
#include "screens/StatusPanel.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "engine/scenes/Scene.h"
#include "engine/widgets/MeasureText.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/TextLabel.h"
#include "screens/ScreenParts.h"

namespace {

// Shows a centred message in an outlined box that grows when the text needs more room. The
// constructor places the empty box, SetText swaps the lines and, if the size changes, the box, and
// Remove takes out both. m_box and m_lines record which of the scene's sprites belong to the
// panel, so the scene must still exist when the destructor calls Remove. SetText works after
// Remove too, as PlaceBox then makes a new box.
constexpr uint32_t kFill = 0x000000;
constexpr uint32_t kOutline = 0x50BEFA;

}  // namespace

StatusPanel::StatusPanel(Scene& scene, KitBitmapFont* font) : m_scene(scene), m_font(font) {
    PlaceBox(kY, kHeight);
}

StatusPanel::~StatusPanel() {
    Remove();
}

void StatusPanel::PlaceBox(int32_t top, int32_t height) {
    if (m_box && m_box->top == top && m_box->GetHeight() == height) return;
    if (m_box) m_scene.RemoveSprite(m_box);
    m_box = ScreenParts::AddPanel(&m_scene, kX, top, kWidth, height, kPanelLayer, kFill, 255, kOutline);
}

void StatusPanel::RemoveLines() {
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it) m_scene.RemoveSprite(*it);
    m_lines.clear();
}

void StatusPanel::SetText(const WString& text) {
    RemoveLines();
    const int32_t lineHeight = MeasureText(WString(), m_font, 0).height;
    // Each "\n" starts a line of its own; each part is broken to the panel's width.
    std::vector<WString> lines;
    const std::u16string_view view = text.View();
    // The <= gives empty text one pass, and "a\n" a second, empty part at from = 2.
    for (size_t from = 0; from <= view.size();) {
        size_t end = view.find(u'\n', from);
        if (end == std::u16string_view::npos) end = view.size();
        for (WString& line : BreakIntoLines(WString(view.substr(from, end - from)), m_font, 0, kTextWidth))
            lines.push_back(std::move(line));
        from = end + 1;
    }
    // Lines past the screen's height are not shown: no message the game makes has that many.
    const int32_t mostLines = std::max(1, (kScreenHeight - 2 * kPadding) / std::max(1, lineHeight));
    if (static_cast<int32_t>(lines.size()) > mostLines) lines.resize(mostLines);

    const int32_t textHeight = lineHeight * static_cast<int32_t>(lines.size());
    int32_t firstTop = kCentreY - textHeight / 2;
    if (textHeight + 2 * kPadding <= kHeight) {
        PlaceBox(kY, kHeight);
    } else {
        const int32_t height = textHeight + 2 * kPadding;
        // The cut to mostLines keeps height within the screen as long as one line fits, so the
        // upper bound does not fall below 0.
        const int32_t top = std::clamp(kCentreY - height / 2, 0, kScreenHeight - height);
        PlaceBox(top, height);
        // Measured from the box, since the clamp may have moved it off centre.
        firstTop = top + kPadding;
    }
    for (size_t i = 0; i < lines.size(); ++i)
        m_lines.push_back(ScreenParts::AddLabel(&m_scene, lines[i], m_font, kCentreX,
                                                firstTop + lineHeight * static_cast<int32_t>(i), kTextLayer,
                                                1, 0, 0));
}

void StatusPanel::Remove() {
    RemoveLines();
    if (m_box) m_scene.RemoveSprite(m_box);
    m_box = nullptr;
}
