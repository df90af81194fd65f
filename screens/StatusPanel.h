// StatusPanel: the tournament screen's status panel, a black box with a blue outline over the list
// that shows one message at a time, centred on (117, 120).
//
// A "\n" in a message starts a new line (an error's detail goes below it), and a line wider than
// the panel is broken into lines (at spaces, a long address inside itself), so that nothing of it
// is cut off. Up to four lines keep the panel's usual 220 x 80 box; a longer message (a server's
// reason, a very long server address) grows the box about the same middle, within the screen.
// Depends on the engine's scenes and widgets.
#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"

class KitBitmapFont;
class RectWidget;
class Scene;
class TextLabel;

class StatusPanel {
public:
    static constexpr int32_t kX = 10, kY = 80, kWidth = 220, kHeight = 80;
    static constexpr int32_t kCentreX = 117, kCentreY = 120;
    static constexpr int32_t kPanelLayer = 10000, kTextLayer = 10001;
    // The widest line: centred on 117, it stays two pixels inside the panel's left edge.
    static constexpr int32_t kTextWidth = 2 * (kCentreX - kX - 3);
    // Space between a grown panel's edge and its text.
    static constexpr int32_t kPadding = 6;
    static constexpr int32_t kScreenHeight = 320;

    // Adds the empty panel to the scene; the text is drawn in `font`.
    StatusPanel(Scene& scene, KitBitmapFont* font);
    // Removes what is still shown.
    ~StatusPanel();
    StatusPanel(const StatusPanel&) = delete;
    StatusPanel& operator=(const StatusPanel&) = delete;

    // Replaces the message; "\n" breaks a line.
    void SetText(const WString& text);
    // Takes the panel and its lines off the scene.
    void Remove();

    // The box and the lines shown (for the screen's checks).
    const RectWidget* Box() const { return m_box; }
    const std::vector<TextLabel*>& Lines() const { return m_lines; }

private:
    void PlaceBox(int32_t top, int32_t height);
    void RemoveLines();

    Scene& m_scene;
    KitBitmapFont* m_font;
    RectWidget* m_box = nullptr;
    std::vector<TextLabel*> m_lines;
};
