// TournamentSync: the synchronisation with the tournament server, started by the login panel.
//
// Run (frame loop thread) reads the login panel's fields, starts a worker thread that runs
// Synchronize, and shows the messages the worker hands it in the status panel: each with RunFor
// on the scene's own clock for the message's time (a tap cuts it short and is thrown away). The
// wait for the worker is bounded by TimeLimitMs() of real time in all, messages included, also
// under the virtual clock: the network is real, and while the frame loop waits for a network
// step it draws nothing and the virtual clock stands, so the same script against the same
// replies gives the same screens on every run. When the limit runs out (or the program is
// quitting), the client is closed, which makes a request waiting for the network fail at once,
// and marked gone; the worker, which reads the mark before every request, then ends with
// "ERROR: TimeOUT!" or after the failed request's message, and the frame loop shows what is left
// without a limit. At the end the frame loop takes the status panel away and, unless the run
// timed out, closes the login panel and rebuilds the list view.
//
// Synchronize checks the login, sends the best stored game of every tournament that has started
// and, when the login check's list announced replays (REPLAYS=1), each accepted game's replay
// right after it (only one the server did not take shows a message, and the results go on),
// removes the tournaments the server answered for (and those with nothing to send, which the list
// then brings back fresh), fetches the list and then every table, and hands every step's message
// to a MessageSink. A tournament that has not started is left alone: a game stored for it is kept
// and not sent (the server refuses a game before the start, and that answer would remove it with
// the game). The password is used only for the requests' credentials and overwritten when the run
// ends.
//
// An error message gets a second line where the reply or the network told more: the server's
// REASON for a refusal, the end of a lock (LOCKED_FOR), or for a request that got no reply the
// server's address and whether its name did not resolve, it refused the connection or nothing
// answered.
//
// Threads: the worker does the network and the registry's tournament records; only the frame
// loop touches the scene and draws. They take turns through one handshake (a mutex and a
// condition variable): the worker posts a message and waits until the frame loop has shown it,
// the frame loop waits for a message or the worker's end, shows it, then hands it back. So
// exactly one of them works at any time and each sees all the other did before the hand-over.
// The one action across the turns is the frame loop's CloseAsGone on the client slot when the
// limit runs out while the worker waits for the network. The client is made by the worker and
// released by it when the run ends, or after a time-out by the frame loop once the worker is
// joined.
// Depends on TournamentScene (its client slot), the status panel, the HTTP client and protocol
// and the tournament records.
#pragma once

#include <cstdint>

#include "base/WString.h"
#include "platform/HttpFailure.h"
#include "screens/TournamentScene.h"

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
    kReplayNotSent,  // a sent game's replay that the server did not take
    kCount           // not a message: how many there are
};
// A message's text; the five about one tournament name `tournamentId` (unsigned, as stored).
WString MessageText(Message message, uint32_t tournamentId = 0);
// How long a message shows on the game's clock: kMessageMs for the steps that went well,
// kErrorMs for the errors and for the last, "Synchronization has been done!".
int32_t MessageMs(Message message);

// The most of a server's reason that is shown (our server sends up to 200 characters).
constexpr int32_t kMaxReasonChars = 120;
// What the status panel shows: the message and, on a line of its own below it, the detail when
// there is one.
WString StatusText(Message message, uint32_t tournamentId, const WString& detail);
// The details an error message may have. The server's reason, cut to kMaxReasonChars with "...".
WString ReasonLine(const WString& reason);
// The end of a lock: "until " and the time (LocalTimeSeconds) written as the list writes dates.
WString LockedUntilLine(int32_t until);
// The server (host:port) and what the network said of it; empty for kNone and kOther, which
// tell nothing about the server.
WString UnreachableLine(HttpFailure failure);

// Where a run's messages go, one at a time: Show returns when the message has had its time, and
// only then does the run take its next step.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows the message; `tournamentId` for the five about one tournament, otherwise 0; `detail`
    // what the server or the network told more (empty when nothing).
    virtual void Show(Message message, uint32_t tournamentId, const WString& detail) = 0;
};

// How a run ended, for what the screen does next.
enum class RunEnd : int32_t {
    kNotRun,    // the name or the password was empty: nothing shown or sent
    kEnded,     // after its last message, the client released: the login panel closes
    kTimedOut,  // after "ERROR: TimeOUT!", the client left in the slot: the login panel stays
};

// Frame loop thread: runs one synchronisation with the login panel's fields and returns when it
// is over, the screen updated for its end.
void Run(TournamentScene& scene);
// The worker's whole job: the login check, the results, the list and the tables through the
// client it makes in `client`, every step's message to `sink`. Needs no scene: tests call it
// directly.
RunEnd Synchronize(const WString& user, const WString& password, TournamentScene::ClientSlot& client,
                   MessageSink& sink);

// "HOST:PORT" (the host alone for port 80): the site of the server the game talks to, for the
// alias message; the server's pages are served on the game's own port.
WString ServiceSiteName();
// "HOST:PORT" always, port 80 too: the server a connection goes to, for the network's messages.
WString ServerAddressText();

}  // namespace TournamentSync
