// JoinLink: the link a club's web page gives a player, "quellorbit://join?server=ADDRESS".
//
// Outside input: a browser hands it to the game (the desktop entry's %u), so it is parsed
// strictly and can only ever name a server. ADDRESS is what ServerAddress::Parse accepts, as it
// is or with ':', '/', '[' and ']' percent-encoded; nothing else may be in the link (no other
// parameter, no fragment, no other escape).
//
// Also the hand-over of a join to the frame loop: a link given to this copy at its start, or
// passed on by a later start through the single-instance socket (its listener thread), waits
// here until the frame loop takes it. Post and Take meet under a mutex; Pending is an atomic
// so that the frame loop's check costs nothing.
#pragma once

#include <string>

#include "base/WString.h"

class JoinLink {
public:
    // The scheme's prefix, also how the command line tells a link from an option.
    static constexpr const char* kPrefix = "quellorbit://join?server=";
    // The longest link accepted.
    static constexpr size_t kMaxLength = 1024;

    // The server the link names; false for anything that is not exactly a join link.
    static bool Parse(const std::string& link, WString* server);
    // The link that names `server`.
    static std::string For(const WString& server);

    // Any thread: the server of a join to be shown on the tournament screen (a later join
    // replaces one not yet taken).
    static void Post(const WString& server);
    // Frame loop: true when a join waits.
    static bool Pending();
    // Frame loop: takes the waiting join; false when there is none.
    static bool Take(WString* server);
};
