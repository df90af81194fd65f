// GameScenes: creates every scene of the game and registers it with the scene stack.
#pragma once

// Creates each scene object once and registers it under its fixed id. Called before Run.
void RegisterGameScenes();
