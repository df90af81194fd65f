// quellorbit_sound_e2e: the desktop program with one scene that plays the game's music in a loop
// when it starts and the click on every stylus-down. test_sound runs it headless with a script
// and reads its sound log. Takes the game's command line.
#include "engine/resources/ResourceCache.h"
#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "shell/Program.h"
#include "sound/Sound.h"

namespace {

class SoundScene : public Scene {
public:
    SoundScene() : Scene(SceneIds::kStart) {}

    void Load() override {
        m_music = GetSound(285, u"WAVE");
        m_click = GetSound(302, u"WAVE");
    }
    void Unload() override {}
    void Activate() override { m_music->Play(true); }
    void Deactivate() override {}
    void Update() override {}
    void StylusDown(int32_t, int32_t) override { m_click->Play(false); }

private:
    Sound* m_music = nullptr;
    Sound* m_click = nullptr;
};

// The sound scene needs nothing of the session.
void RegisterSoundScene(Session&) {
    SceneStack::RegisterScene(std::make_unique<SoundScene>());
}

}  // namespace

int main(int argc, char** argv) {
    return ExitStatusFor(RunProgram(argc, argv, &RegisterSoundScene));
}
