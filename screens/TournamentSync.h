// TournamentSync: the synchronisation with the tournament server, started by the login panel.
//
// Run (frame loop thread) starts a worker thread that runs Synchronize on the tournament scene
// and waits for it at most TimeLimitMs() of real time, also under the virtual clock: the network
// is real, and a request in flight does not move the virtual clock, so the same script against
// the same replies gives the same screens on every run. When the wait runs out (or the program
// is quitting), the client is closed, which makes a request waiting for the network fail at
// once, and marked gone; the worker, which reads the mark before every request, then ends with
// "ERROR: TimeOUT!" or after the failed request's message, and Run waits for it without limit.
//
// Synchronize checks the login, sends the best stored game of every tournament that has started,
// removes the tournaments the server answered for (and those with nothing to send, which the list
// then brings back fresh), fetches the list and then every table, and shows every step in the
// status panel (RunFor on the scene's own clock, a tap cuts a message short). A tournament that
// has not started is left alone: a game stored for it is kept and not sent (the server refuses a
// game before the start, and that answer would remove the tournament with the game).
// The password is used only for the requests' credentials and overwritten when the run ends.
//
// Threads: while the worker runs, it alone uses the scene, the registry and the client; the
// frame loop thread only waits (a condition variable with a real-time limit) and, on a
// time-out, calls the client slot's CloseAsGone. Thread start and join order everything else.
// Depends on TournamentScene, the HTTP client and protocol and the tournament records.
#pragma once

#include <cstdint>

#include "base/WString.h"

class TournamentScene;

namespace TournamentSync {

// How long the frame loop waits for a synchronisation by default (real time).
constexpr int32_t kDefaultTimeLimitMs = 120000;
// Success and error messages' times (the game's clock).
constexpr int32_t kMessageMs = 1000;
constexpr int32_t kErrorMs = 3000;

// The wait's limit: kDefaultTimeLimitMs unless set (tests) or QUELLORBIT_SYNC_LIMIT_MS names a
// whole number of milliseconds from 1 to kDefaultTimeLimitMs.
int32_t TimeLimitMs();
// Sets the limit (0 = back to the default).
void SetTimeLimitMs(int32_t ms);

// Frame loop thread: runs one synchronisation on the scene and returns when it is over.
void Run(TournamentScene& scene);
// The worker's whole job (also callable directly by tests on the frame loop thread).
void Synchronize(TournamentScene& scene);

// The status messages of a run.
enum class Message : int32_t {
    kConnecting,
    kSendingResults,
    kCantOpenConnection,
    kLoginPassed,
    kLoginFailed,
    kUserLocked,
    kCheckAlias,
    kCantSendRequest,
    kSent,
    kExpired,
    kInvalid,
    kUnavailable,
    kReceived,
    kDone,
    kTimeOut,
    kCount  // not a message: how many there are
};
// A message's text; the four about one tournament name `tournamentId` (unsigned, as stored).
WString MessageText(Message message, uint32_t tournamentId = 0);
// How long a message shows on the game's clock: kMessageMs for the steps that went well,
// kErrorMs for the errors and for the last, "Synchronization has been done!".
int32_t MessageMs(Message message);

// "HOST:PORT" (the host alone for port 80): the site of the server the game talks to, for the
// alias message; the server's pages are served on the game's own port.
WString ServiceSiteName();

}  // namespace TournamentSync
