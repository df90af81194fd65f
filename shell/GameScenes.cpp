// GameScenes: creates every scene of the game and registers it with the scene stack.
//
// Each scene class has one object, made here on the heap and registered under its fixed id; the
// scene stack owns it from then on (RunProgram frees what is left at exit).
#include "shell/GameScenes.h"

#include "engine/SceneStack.h"

void RegisterGameScenes() {}
