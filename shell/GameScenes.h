// GameScenes: creates every scene of the game and registers it with the scene stack.
#pragma once

class Session;

// Creates each scene object once, handing it `session`, and registers it under its fixed id.
// Called before Run; the session outlives the scenes.
void RegisterGameScenes(Session& session);
