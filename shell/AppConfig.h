// AppConfig: the configuration record the entry point fills and hands to AppFrame.
//
// On the desktop there is no module instance handle; resources come from the executable's
// embedded table, so the record starts with the title.
#pragma once

#include <cstdint>
#include <string>

struct AppConfig {
    const char16_t* title = nullptr;  // window title; required
    int32_t frameRate = 0;            // frames per second for the kit's timer; required
    uint32_t displayFlags = 0;        // flags for KitDisplay::OpenDisplay
    int32_t displayMode = 0;          // for KitDisplay::SetDisplayMode; 0 = leave the mode alone
    int32_t doubleClick = 0;          // nonzero: the window reports double clicks
    int32_t iconNumber = 0;           // "ICON" resource of the window icon; 0 = none
};

// How the window is shown and the clock is driven; chosen on the command line.
struct RunOptions {
    bool headless = false;    // no window and no audio device; frames are still drawn and flipped
    int32_t scale = 0;        // integer window scale; 0 = the largest that fits
    bool fullscreen = false;  // start in desktop fullscreen
    std::string joinLink;     // passed on to a copy already running (see settings/JoinLink.h)
};
