// ReplayStore: the replays of tournament games, their verification queue and the verified tables.
//
// Beside Storage, in the same database (schema version 5: tables replay, replay_owner,
// verified_best, tour_replay_mode, series_replay_mode), on connections of its own. A replay is
// stored as its base64url text. The queue is the replays in state "pending": a verifier claims
// one for a lease (ClaimNext), so several processes share the work and a claim held by a
// process that died lapses and is taken again; a restart therefore loses nothing. Finishing a
// replay and moving the player's verified best happen in one transaction. Implementations are
// safe to call from several threads at once; engine failures throw StorageError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/storage/Storage.h"
#include "server/verify/ReplayMode.h"

// Where a replay is in its verification. Stored as the texts of ReplayStateText.
enum class ReplayState { kPending, kVerified, kRefused, kUnverifiable };

const char* ReplayStateText(ReplayState state);
std::optional<ReplayState> ParseReplayState(const std::string& text);

// The refusals AddReplay and FinishReplay decide themselves.
constexpr const char* kReplayTakenReason = "the replay is stored for another player";
constexpr const char* kReplayNoGameReason = "the replay does not play to a game this player sent";
// How many different replays one game (tournament, account, score) may bring: each costs a
// verifier's run, and a sound game's replay verifies at the first.
constexpr int kMaxReplaysPerGame = 3;

// A replay taken from the queue by a verifier.
struct PendingReplay {
    int64_t id = 0;
    int64_t tourId = 0;
    int64_t accountId = 0;
    int64_t claimedScore = 0;
    std::string data;  // the replay's bytes
};

// What the verifier made of a replay (FinishReplay).
struct ReplayVerdict {
    ReplayState state = ReplayState::kRefused;
    std::string reason;  // why refused or unverifiable
    // As re-played (when it played to its end):
    int64_t score = 0;
    std::string log;
    std::string version;
};

// How many replays are in each state.
struct ReplayCounts {
    int64_t pending = 0;
    int64_t verified = 0;
    int64_t refused = 0;
    int64_t unverifiable = 0;
};

// What AddReplay did.
enum class ReplayAdd {
    kQueued,   // stored, pending verification
    kSkipped,  // not better than the player's verified best: not stored, nothing to verify
    kResent,   // this account stored these very bytes before: nothing changes
    kTaken,    // these very bytes were verified for another account: refused (kReplayTakenReason)
    kNoGame,   // the account has no accepted game of that score in the tournament
    kTooMany,  // kMaxReplaysPerGame replays of this game were taken already
};

class ReplayStore {
public:
    virtual ~ReplayStore() = default;

    // --- modes --------------------------------------------------------------------------
    virtual void SetTournamentMode(int64_t tourId, ReplayMode mode) = 0;
    virtual void SetSeriesMode(int64_t seriesId, ReplayMode mode) = 0;
    // The tournament's own mode, else its series', else off.
    virtual ReplayMode ModeOf(const Tournament& tournament) = 0;

    // --- receiving ----------------------------------------------------------------------
    // Stores the replay of a game the account sent in the tournament with `claimedScore`
    // (decided as ReplayAdd says; digest: hex BLAKE2b-256 of `data`). One transaction.
    virtual ReplayAdd AddReplay(int64_t tourId, int64_t accountId, int64_t claimedScore,
                                const std::string& data, const std::string& digest, int64_t nowUtc,
                                int64_t* id) = 0;

    // --- the queue ----------------------------------------------------------------------
    // Claims the oldest pending replay whose lease has lapsed, until nowUtc + leaseSeconds.
    virtual std::optional<PendingReplay> ClaimNext(int64_t nowUtc, int64_t leaseSeconds) = 0;
    // Gives a claimed replay back to the queue at once (its verifier was stopped).
    virtual void ReleaseClaim(int64_t id) = 0;
    // Ends a replay's verification. A verdict kVerified is checked once more here, in the same
    // transaction that records it: the replay must not be verified for another account already
    // and play to a game it sent (same tournament, score and log, accepted); else refused.
    // A verified game better than the player's verified best becomes it. Gives the state
    // recorded.
    virtual ReplayState FinishReplay(int64_t id, const ReplayVerdict& verdict, int64_t nowUtc,
                                     std::string* reason) = 0;

    // --- reading ------------------------------------------------------------------------
    // The verified table: as Storage::TopGames, over the verified bests (score descending,
    // then earlier game time, then earlier arrival, then the lower replay id); each entry's
    // submissionId is the id of its replay, the last part of its TableKey.
    virtual std::vector<TableEntry> TopVerified(int64_t tourId, int limit) = 0;
    // As Storage::TopGamesAfter and TopGamesBefore, over the verified table.
    virtual std::vector<TableEntry> TopVerifiedAfter(int64_t tourId, const TableKey& after, int limit) = 0;
    virtual std::vector<TableEntry> TopVerifiedBefore(int64_t tourId, const TableKey& before, int limit) = 0;
    virtual std::optional<TableEntry> VerifiedBest(int64_t tourId, int64_t accountId) = 0;
    virtual int64_t CountVerifiedPlayers(int64_t tourId) = 0;
    // Every verified best of one player, newest tournament first.
    virtual std::vector<std::pair<int64_t, TableEntry>> VerifiedOfAccount(int64_t accountId) = 0;
    // The bytes of the replay behind a player's verified game of that score, or none.
    virtual std::optional<std::string> VerifiedReplay(int64_t tourId, int64_t accountId, int64_t score) = 0;
    // The states of the replays of one tournament (0: of all).
    virtual ReplayCounts Counts(int64_t tourId) = 0;
    // The state and reason of the latest replays, newest first (for the admin).
    struct ReplayRow {
        int64_t id = 0;
        int64_t tourId = 0;
        int64_t accountId = 0;
        int64_t claimedScore = 0;
        int64_t receivedUtc = 0;
        std::string state;
        std::string reason;
    };
    virtual std::vector<ReplayRow> ListReplays(int64_t tourId, int limit) = 0;
};
