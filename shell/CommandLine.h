// CommandLine: the options of the desktop program.
//
//   --headless            no window and no audio device; frames are still drawn and flipped
//   --virtual-clock       the tick count and the local time move only with the frame loop
//   --script FILE         scripted input (see ScriptPlayer.h)
//   --scale N             integer window scale (1..16)
//   --fullscreen          start in desktop fullscreen
//   --registry PATH       the registry hive file
//   --dump-registry       print every stored value and end
//   --sound-log FILE      log every sound kit operation with its tick
//   --server [https://]HOST[:PORT]  the tournament server (also QUELLORBIT_SERVER)
//   --help, --version
//   quellorbit://join?server=...  a join link (the desktop entry's %u): the tournament screen
//                         with that server, asked before a stored one changes
// The link is only taken here; settings/JoinLink.h checks it.
// An option's value may follow it or be joined with '=' ("--scale=3").
#pragma once

#include <cstdint>
#include <string>

struct CommandLine {
    bool headless = false;
    bool virtualClock = false;
    bool fullscreen = false;
    bool dumpRegistry = false;
    bool help = false;
    bool version = false;
    int32_t scale = 0;
    std::string scriptPath;
    std::string registryPath;
    std::string soundLogPath;
    std::string server;
    std::string joinLink;
};

// Parses the arguments after the program name; false with a one-line reason in *error.
bool ParseCommandLine(int argc, char** argv, CommandLine* out, std::string* error);
// The --help text.
std::string UsageText();
