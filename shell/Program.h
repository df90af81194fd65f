// Program: the whole desktop program, from the command line to the exit status.
//
// RunProgram is what main does; tests call it in-process or from a small program of their own
// with their own scene registration.
#pragma once

#include <cstdint>

#include "shell/GameScenes.h"

// Registers the program's scenes (RegisterGameScenes for the game itself), handing them the
// run's session.
using SceneRegistration = void (*)(Session& session);

// Reads the options, prepares the clock, registry, sound and script, fills the configuration,
// opens the sound device, runs the GameApp with the registered scenes and frees everything. The
// run's session is made here, before the scenes, and goes after them.
// Returns Run's result, or 0 after --help, --version and --dump-registry, or 2 when the command
// line or the script cannot be used.
int32_t RunProgram(int argc, char** argv, SceneRegistration registerScenes = &RegisterGameScenes);

// The process exit status for a RunProgram result: 0 stays 0, any other result its low byte,
// and a failure whose low byte is 0 becomes 1, so that no failure ever reads as success.
int ExitStatusFor(int32_t result);
