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
//   --replay FILE         watch a replay in the window
//   --verify-replay FILE  re-play a replay headless, print its result as one line of JSON
//   --export-replay TABLE RANK FILE  write a stored game's replay to FILE and end
//   --help, --version
//   quellorbit://join?server=...  a join link (the desktop entry's %u): the tournament screen
//                         with that server, asked before a stored one changes
// The link is only taken here; settings/JoinLink.h checks it.
// An option's value may follow it or be joined with '=' ("--scale=3").
#pragma once

#include <cstdint>
#include <string>

struct ExportReplayOptions {
    int32_t table = -1;  // the tournament id, 0 for the local table; -1: not asked for
    int32_t rank = 0;    // from 1, as the hall of fame shows it
    std::string path;
};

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
    std::string verifyReplayPath;
    std::string watchReplayPath;
    ExportReplayOptions exportReplay;
};

// Parses the arguments after the program name; false with a one-line reason in *error.
bool ParseCommandLine(int argc, char** argv, CommandLine* out, std::string* error);
// The --help text.
std::string UsageText();
