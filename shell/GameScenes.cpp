// GameScenes: creates every scene of the game and registers it with the scene stack.
//
// Each scene class has one object, made here on the heap and handed to the scene stack under its
// fixed id; the stack owns it from then on (RunProgram frees what is left at exit). The scenes
// that hand data to each other share the run's session.
#include "shell/GameScenes.h"

#include <memory>

#include "engine/scenes/SceneStack.h"
#include "game/GameScene.h"
#include "screens/HallOfFameScene.h"
#include "screens/HelpScene.h"
#include "screens/MenuScene.h"
#include "screens/NewRecordScene.h"
#include "screens/OptionsScene.h"
#include "screens/StartScene.h"
#include "screens/TournamentScene.h"

void RegisterGameScenes(Session& session) {
    SceneStack::RegisterScene(std::make_unique<StartScene>(session));
    SceneStack::RegisterScene(std::make_unique<MenuScene>(session));
    SceneStack::RegisterScene(std::make_unique<GameScene>(session));
    SceneStack::RegisterScene(std::make_unique<HelpScene>(session));
    SceneStack::RegisterScene(std::make_unique<HallOfFameScene>(session));
    SceneStack::RegisterScene(std::make_unique<OptionsScene>(session));
    SceneStack::RegisterScene(std::make_unique<NewRecordScene>(session));
    SceneStack::RegisterScene(std::make_unique<TournamentScene>(session));
}
