// StoreNotice: what the player is told when a change could not be kept in the registry.
//
// A group of values that belong together (a game's result, the options, a cleared table) is
// stored in one transaction; when that fails, nothing of it was kept and the stored values are
// as they were. Report says so once on standard error and keeps a short line that the next
// screen able to show it (the hall of fame) puts on the screen once.
#pragma once

#include "base/WString.h"
#include "platform/Registry.h"

namespace StoreNotice {
// One warning "<what> could not be kept (<reason>)" on standard error, and a short line
// for the screen. Does nothing for kOk.
void Report(const char* what, Registry::Result result);
// The short line for the screen ("Not saved: the disk is full"), empty when nothing failed
// since it was last taken.
WString Take();
// Forgets a pending line (for tests).
void Reset();
}  // namespace StoreNotice
