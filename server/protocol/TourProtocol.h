// TourProtocol: the game's three commands on POST /tamon/taGamePort.jsp.
//
//   getTourList   the player's alias and the tournaments running or starting within the list
//                 window (7 days)
//   getTourTable  a tournament's best ten games
//   setTourGame   one game: checked, recorded as a submission within the player's quota, kept
//                 when it beats the player's best
// and, once UseReplays gave a replay store, setTourReplay and getTourReplay (ReplayCommands);
// the tables then count games as the tournament's replay mode says (CountedTable).
//
// Reply grammar, states and their order: docs/server-protocol.md. Every request is read in
// full before anything changes: a malformed one (bad form, unknown cmd, missing field, bad
// number, a log longer than any game writes) is answered BAD_REQUEST and changes nothing, not
// even the login failure count; a user name longer than any account's is a failed login that
// is not counted either.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "server/check/GameCheck.h"
#include "server/http/HttpMessage.h"
#include "server/protocol/TourListCache.h"
#include "server/storage/Storage.h"

struct Account;
class Authenticator;
class Clock;
class CountedTable;
class ReplayCommands;
class ReplayStore;
class Router;
class Storage;

struct ProtocolSettings {
    static constexpr int64_t kDefaultGraceSeconds = 60 * 60;
    static constexpr int64_t kDefaultListWindowSeconds = 7 * 86400;
    static constexpr int kTableSize = 10;
    // How far a game's end may lie past the server's now (clock differences, latency).
    static constexpr int64_t kFutureSlackSeconds = 10 * 60;
    // The longest log taken: a game writes one short item per tap and three per level (see
    // docs/server-game-check.md); a longer log is refused before anything is read or written.
    static constexpr size_t kDefaultMaxLogBytes = 32 * 1024;
    // The largest replay taken (decoded); a 20-minute game's is a few KB. Its base64url form
    // fits the default body limit (65536) with the other fields.
    static constexpr size_t kDefaultMaxReplayBytes = 40 * 1024;

    int64_t graceSeconds = kDefaultGraceSeconds;
    int64_t listWindowSeconds = kDefaultListWindowSeconds;
    size_t maxLogBytes = kDefaultMaxLogBytes;
    size_t maxReplayBytes = kDefaultMaxReplayBytes;
    GameQuota quota;
};

// Checks a received game's log (server/check in the server, anything in tests).
using GameChecker = std::function<GameVerdict(const ReceivedGame&)>;

class TourProtocol {
public:
    static constexpr const char* kPath = "/tamon/taGamePort.jsp";
    static constexpr int64_t kProductId = 5;

    TourProtocol(Storage& storage, Authenticator& authenticator, const Clock& clock, GameChecker checker,
                 ProtocolSettings settings);
    ~TourProtocol();

    // Takes replays from now on (before Register; `replays` outlives the protocol); `queued` is
    // told of every replay queued for verification.
    void UseReplays(ReplayStore& replays, std::function<void()> queued);

    // Adds POST kPath to the router.
    void Register(Router& router);
    // Answers one protocol request.
    HttpReply Handle(const HttpRequest& request);

private:
    struct Parsed;
    HttpReply Answer(const HttpRequest& request);
    HttpReply TourList(const Parsed& parsed, const Account& account, int64_t tournamentsVersion);
    HttpReply TourTable(const Parsed& parsed);
    HttpReply TourGame(const Parsed& parsed, const Account& account);

    Storage& m_storage;
    Authenticator& m_authenticator;
    const Clock& m_clock;
    GameChecker m_checker;
    ProtocolSettings m_settings;
    std::unique_ptr<CountedTable> m_table;
    ReplayStore* m_replays = nullptr;
    std::unique_ptr<ReplayCommands> m_replayCommands;
    // The clock second of the last series check made by a list request.
    std::atomic<int64_t> m_seriesAdvancedUtc{std::numeric_limits<int64_t>::min()};
    TourListCache m_listCache;
};
