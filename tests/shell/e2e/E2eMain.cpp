// quellorbit_e2e: the desktop program with one small test scene as scene 0, for the shell's
// end-to-end tests. Takes the game's command line (--headless, --virtual-clock, --script...).
//
// The scene shows a grey backdrop and a 60 x 60 box at (90, 130). A tap on the box turns it
// blue, Enter turns it yellow, a typed 'g' green; every stylus-down also marks its logical
// position with one white pixel (on the box or the backdrop), so a screenshot shows where the
// tap arrived.
#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/PictureSprite.h"
#include "platform/KitSurface.h"
#include "platform/KitTypes.h"
#include "platform/WindowMessages.h"
#include "shell/Program.h"

namespace {

constexpr KitColor kGrey = 0x00808080;
constexpr KitColor kRed = 0x000000FF;
constexpr KitColor kBlue = 0x00FF0000;
constexpr KitColor kYellow = 0x0000FFFF;
constexpr KitColor kGreen = 0x0000FF00;
constexpr KitColor kWhite = 0x00FFFFFF;

class BoxScene : public Scene {
public:
    BoxScene() : Scene(SceneIds::kStart) {}

    void Load() override {
        m_backdrop.CreateSurface(kKitSurfaceOffscreen, kDisplayWidth, kDisplayHeight);
        m_backdrop.FillRect(nullptr, kGrey, 0, nullptr);
        m_box.CreateSurface(kKitSurfaceOffscreen, 60, 60);
        m_box.FillRect(nullptr, kRed, 0, nullptr);
        AddPicture(&m_backdrop, 0, 0, 0, 0, 0, -1, -1, false);
        PictureSprite* box = AddPicture(&m_box, 90, 130, 1, 0, 0, -1, -1, false);
        box->enabled = true;
    }
    void Unload() override {}
    void Activate() override {}
    void Deactivate() override {}
    void Update() override {}

    void StylusDown(int32_t x, int32_t y) override {
        const KitRect dot{x, y, x + 1, y + 1};
        m_backdrop.FillRect(&dot, kWhite, 0, nullptr);
    }
    void SpriteTapped(Sprite*, int32_t x, int32_t y) override {
        m_box.FillRect(nullptr, kBlue, 0, nullptr);
        const KitRect dot{x - 90, y - 130, x - 89, y - 129};
        m_box.FillRect(&dot, kWhite, 0, nullptr);
    }
    void KeyDown(int32_t key, const KitKeyList*) override {
        if (key == VK_RETURN) m_box.FillRect(nullptr, kYellow, 0, nullptr);
    }
    void CharTyped(int32_t character) override {
        if (character == 'g') m_box.FillRect(nullptr, kGreen, 0, nullptr);
    }

private:
    KitSurface m_backdrop;
    KitSurface m_box;
};

// The box scene needs nothing of the session.
void RegisterBoxScene(Session&) {
    SceneStack::RegisterScene(std::make_unique<BoxScene>());
}

}  // namespace

int main(int argc, char** argv) {
    return ExitStatusFor(RunProgram(argc, argv, &RegisterBoxScene));
}
