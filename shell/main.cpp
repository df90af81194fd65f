// Entry point of the game: the desktop program with the game's scenes.
#include "shell/GameScenes.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    return ExitStatusFor(RunProgram(argc, argv, &RegisterGameScenes));
}
