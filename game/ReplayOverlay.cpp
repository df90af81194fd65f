// ReplayOverlay: one text label at the top of the play screen.
#include "game/ReplayOverlay.h"

#include "engine/scenes/ReplayWatch.h"
#include "engine/scenes/Scene.h"
#include "engine/widgets/TextLabel.h"

namespace {
constexpr int32_t kLayer = 900;
constexpr int32_t kPauseWidth = 60;
const char16_t kHelp[] = u"  P pause 1-4 speed Esc";
}  // namespace

ReplayOverlay::Command ReplayOverlay::CommandAt(int32_t x) {
    if (x < kPauseWidth) return Command::kPause;
    const int32_t zone = (x - kPauseWidth) * 4 / (240 - kPauseWidth);
    return static_cast<Command>(1 + (zone < 0 ? 0 : zone > 3 ? 3 : zone));
}

// Drawn also while the replay is paused, when no frame runs: it reads the state as it draws.
class ReplayOverlay::Label : public TextLabel {
public:
    Label(int32_t x, int32_t y)
        : TextLabel(ReplayWatch::Label() + WString(kHelp), x, y, kLayer, {.visible = true}, 0) {}
    void Draw(KitSurface* surface) override {
        // A new text only when the state changed (a key, not a frame).
        if (const WString state = ReplayWatch::Label(); !(state == m_state)) {
            m_state = state;
            SetText(state + WString(kHelp));
        }
        TextLabel::Draw(surface);
    }

private:
    WString m_state = ReplayWatch::Label();
};

void ReplayOverlay::Show(Scene* scene, KitBitmapFont* font) {
    auto* label = new Label(2, 2);
    label->SetFont(font);
    scene->AddSprite(label);
}
