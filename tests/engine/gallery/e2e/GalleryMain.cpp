// widget_gallery: the desktop program with the widget gallery as its only scene (scene 0, the
// one pushed at start). Takes the game's command line (--headless, --virtual-clock, --script...).
#include "GalleryScene.h"
#include "engine/scenes/SceneStack.h"
#include "shell/Program.h"

namespace {

// The gallery needs nothing of the session.
void RegisterGallery(Session&) {
    SceneStack::RegisterScene(std::make_unique<GalleryScene>(SceneIds::kStart));
}

}  // namespace

int main(int argc, char** argv) {
    return ExitStatusFor(RunProgram(argc, argv, &RegisterGallery));
}
