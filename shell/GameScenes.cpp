// GameScenes: creates every scene of the game and registers it with the scene stack.
//
// Each scene class has one object, made here on the heap and registered under its fixed id; the
// scene stack owns it from then on (RunProgram frees what is left at exit).
#include "shell/GameScenes.h"

#include "engine/scenes/SceneStack.h"
#include "game/GameScene.h"
#include "screens/HallOfFameScene.h"
#include "screens/HelpScene.h"
#include "screens/MenuScene.h"
#include "screens/NewRecordScene.h"
#include "screens/OptionsScene.h"
#include "screens/StartScene.h"
#include "screens/TournamentScene.h"

void RegisterGameScenes() {
    SceneStack::RegisterScene(new StartScene());
    SceneStack::RegisterScene(new MenuScene());
    SceneStack::RegisterScene(new GameScene());
    SceneStack::RegisterScene(new HelpScene());
    SceneStack::RegisterScene(new HallOfFameScene());
    SceneStack::RegisterScene(new OptionsScene());
    SceneStack::RegisterScene(new NewRecordScene());
    SceneStack::RegisterScene(new TournamentScene());
}
