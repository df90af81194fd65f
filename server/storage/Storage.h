// Storage: everything the tournament server keeps, behind one interface.
//
// The protocol, the accounts and the admin commands see only this interface; the engines
// (SqliteStorage, later a PostgreSQL one) implement it. Every operation is complete when it
// returns: an operation that changes several rows does so in one transaction, all or nothing.
// Times are whole seconds since 1970-01-01 00:00 UTC. Texts are UTF-8. Implementations are
// safe to call from several threads at once. Failures of the engine itself (a broken disk, a
// lost database connection) are reported as StorageError exceptions; expected outcomes (a name
// already taken, an unknown id) are part of the results.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The engine failed (I/O, corruption, connection): the request cannot be answered.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine's connection pool right now, for the metrics (an engine without one reports none).
struct PoolGauges {
    bool hasPool = false;
    size_t inUse = 0;    // leased to an operation
    size_t idle = 0;     // open, waiting for one
    size_t waiting = 0;  // operations waiting for a free connection
};

// One account: a user of the game and of the web pages.
struct Account {
    int64_t id = 0;
    std::string name;          // the login name, as entered
    std::string alias;         // the name shown in tables; empty when none is set
    std::string passwordHash;  // argon2id string from crypto_pwhash_str
    bool adminLocked = false;  // locked by the admin until unlocked
    int64_t createdUtc = 0;
};

// One tournament. A tournament of a series has seriesId != 0; the series makes the next one.
struct Tournament {
    int64_t id = 0;  // 1 and up (0 is the game's local table)
    std::string title;
    int64_t startUtc = 0;
    int64_t endUtc = 0;  // exclusive: a tournament runs while start <= now < end
    uint32_t seed = 0;
    int64_t seriesId = 0;
};

// A series: tournaments of one title and duration, one starting every period.
struct Series {
    int64_t id = 0;
    std::string title;
    int64_t durationSeconds = 0;
    int64_t periodSeconds = 0;  // at least the duration
    bool active = true;         // false once the admin ended it
};

// What ending a tournament did (Storage::EndTournament).
struct TournamentEnding {
    Tournament before;                // the tournament as it was, its end not yet moved
    bool seriesStopped = false;       // its series was still adding tournaments until now
    std::vector<Tournament> removed;  // its series' tournaments that had not started, removed
};

// One line of a score table: the best game of one player in one tournament.
struct TableEntry {
    int64_t accountId = 0;
    std::string alias;
    int64_t score = 0;        // 0 .. 2^32-1
    int64_t timeSeconds = 0;  // seconds from the tournament's start to the end of the game
    int64_t receivedUtc = 0;
    int64_t submissionId = 0;  // the game; with the three above, its place in the table
};

// A place in a tournament's table, in the table's order: score descending, then earlier game
// time, then earlier arrival, then the lower submission id.
struct TableKey {
    int64_t score = 0;
    int64_t timeSeconds = 0;
    int64_t receivedUtc = 0;
    int64_t submissionId = 0;
};

inline TableKey KeyOf(const TableEntry& entry) {
    return {entry.score, entry.timeSeconds, entry.receivedUtc, entry.submissionId};
}

// What the overview shows of a tournament: how many play, and the best of them.
struct Standing {
    int64_t players = 0;
    std::optional<TableEntry> best;  // as TopGames(id, 1); none when no game with an alias is in
};

// One of a player's best games, with its tournament (a row of the player's page).
struct PlayerGame {
    Tournament tournament;
    TableEntry entry;
};

// Every game received, accepted or refused.
struct Submission {
    int64_t id = 0;
    int64_t tourId = 0;  // as sent; need not name a stored tournament
    int64_t accountId = 0;
    std::string accountName;  // filled in by the list operations
    int64_t score = 0;
    int64_t timeSeconds = 0;
    std::string log;
    int64_t receivedUtc = 0;
    std::string state;      // the reply's state: OK, EXPIRED, GAME_INVALID, ...
    std::string reason;     // why it was refused; empty when accepted
    bool kept = false;      // accepted and now the player's best in the tournament
    std::string logDigest;  // hex BLAKE2b-256 of the log (RecordGame); empty for older games
};

// A web session (for the web pages): only a hash of the session id is stored.
struct WebSession {
    std::string idHash;
    int64_t accountId = 0;
    int64_t createdUtc = 0;
    int64_t expiresUtc = 0;
};

// --- game quotas: how much of one account's games is kept, and what RecordGame did ---------
// An account's games are counted in fixed windows (window start = received time rounded down
// to a multiple of windowSeconds). Within one window at most `gamesKept` of its games are kept
// in full, of which at most `refusedKept` refused ones; beyond that a game is only counted, in
// the window's tally (how many, their log bytes, the last one's digest, state and reason).
struct GameQuota {
    static constexpr int64_t kDefaultWindowSeconds = 3600;
    static constexpr int kDefaultGamesKept = 60;
    static constexpr int kDefaultRefusedKept = 5;

    int64_t windowSeconds = kDefaultWindowSeconds;
    int gamesKept = kDefaultGamesKept;
    int refusedKept = kDefaultRefusedKept;
};

// The states RecordGame gives a game that the checks accepted but that it does not take.
constexpr const char* kLogTakenState = "GAME_INVALID";
constexpr const char* kLogTakenReason = "the log is stored for another player";
constexpr const char* kOverQuotaState = "TOO_MANY_GAMES";
constexpr const char* kOverQuotaReason = "the player has sent too many games lately";

// What RecordGame did with a game.
enum class GameRecord {
    kKept,       // stored in full (accepted, or one of the window's first refused games)
    kCounted,    // refused beyond the window's quota: counted in the tally only
    kResent,     // the player's own log, stored before: counted, the best game unchanged
    kRepeated,   // the very game stored before (tour, score, time, log): answered as then, counted
    kLogTaken,   // its log is stored for another account: refused (kept or counted as above)
    kOverQuota,  // accepted, but the account's games of the window are all kept: counted
};

// One window's tally of the games of an account that were counted, not kept.
struct SubmissionTally {
    int64_t accountId = 0;
    int64_t windowUtc = 0;  // the window's start
    int64_t games = 0;
    int64_t logBytes = 0;
    int64_t lastTourId = 0;
    std::string lastState;
    std::string lastReason;
    std::string lastDigest;
    int64_t lastUtc = 0;
};

enum class CreateResult { kCreated, kNameTaken, kAliasTaken };
enum class UpdateResult { kUpdated, kNotFound, kAliasTaken };

class Storage {
public:
    virtual ~Storage() = default;

    // --- accounts ---------------------------------------------------------------------
    // Adds an account; names and aliases are unique, compared without ASCII case, and an alias
    // that looks like another account's (FoldAliasLook) is refused as taken too.
    virtual CreateResult CreateAccount(const Account& account, int64_t* id) = 0;
    // The account with this name (ASCII case ignored), or none.
    virtual std::optional<Account> FindAccountByName(const std::string& name) = 0;
    virtual std::optional<Account> FindAccountById(int64_t id) = 0;
    // The account whose alias this is (ASCII case ignored), or none.
    virtual std::optional<Account> FindAccountByAlias(const std::string& alias) = 0;
    // Sets the alias; an empty alias removes it. Taken as for CreateAccount.
    virtual UpdateResult SetAlias(int64_t accountId, const std::string& alias) = 0;
    virtual UpdateResult SetPasswordHash(int64_t accountId, const std::string& hash) = 0;
    virtual UpdateResult SetAdminLocked(int64_t accountId, bool locked) = 0;
    // Every account in name order.
    virtual std::vector<Account> ListAccounts() = 0;
    // Removes the account with its games, sessions and best entries (its submissions stay,
    // for the admin's record).
    virtual UpdateResult DeleteAccount(int64_t accountId) = 0;

    // --- login failures and lockouts ----------------------------------------------------
    // The key names what is counted ("user:<folded name>", or an address for the web pages).
    // Records one failure at nowUtc; when `threshold` failures fall within `windowSeconds`,
    // locks the key until nowUtc + lockSeconds and clears its failures. One transaction.
    // Returns the time the key is locked until, 0 when it is not locked.
    virtual int64_t RecordLoginFailure(const std::string& key, int64_t nowUtc, int64_t windowSeconds,
                                       int threshold, int64_t lockSeconds) = 0;
    // The time the key is locked until when that is after nowUtc, else 0.
    virtual int64_t LockedUntil(const std::string& key, int64_t nowUtc) = 0;
    // Forgets the failures of the key (after a successful login); a running lock stays.
    virtual void ClearLoginFailures(const std::string& key) = 0;
    // Ends a running lock of the key and forgets its failures (the admin's unlock).
    virtual void ClearLockout(const std::string& key) = 0;

    // What a login reads before the password is verified.
    struct LoginView {
        int64_t lockedUntil = 0;         // as LockedUntil(key, nowUtc); when set, no account is read
        std::optional<Account> account;  // as FindAccountByName(name)
        bool failuresCounted = true;     // false only when the key certainly has no failures
    };
    // The lock of `key`, the account of `name` and whether `key` has failures, read together
    // (an engine may read them in one transaction); the default makes the single reads.
    virtual LoginView ReadLogin(const std::string& name, const std::string& key, int64_t nowUtc) {
        LoginView view;
        view.lockedUntil = LockedUntil(key, nowUtc);
        if (view.lockedUntil == 0) view.account = FindAccountByName(name);
        return view;
    }

    // --- login attempts counted before the password is checked --------------------------
    // An attempt is counted under several keys at once (the name from this address, the
    // address, the name from addresses it never logged in from), each with its own limit. The
    // attempt's failures are written before the password is verified and carry its id, so that
    // however many attempts arrive at once, no more than a key's threshold are ever verified.
    // Failures older than this are forgotten whatever their key's window (windows are shorter).
    static constexpr int64_t kFailureHorizonSeconds = 86400;
    struct AttemptLimit {
        std::string key;
        int threshold = 0;
        int64_t windowSeconds = 0;
        int64_t lockSeconds = 0;
    };
    // What an attempt reads before anything is written.
    struct AttemptView {
        std::vector<int64_t> lockedUntil;  // per key asked for, as LockedUntil(key, nowUtc)
        std::optional<Account> account;    // as FindAccountByName(name)
        bool knownAddress = false;         // the account has logged in from this address
        bool failuresOfFirstKey = true;    // false only when the first key certainly has none
        // TournamentsVersion(), read with the rest: a list request whose cache is current then
        // needs no read of its own.
        int64_t tournamentsVersion = 0;
    };
    // The locks of `keys`, the account of `name`, whether it knows `address` and the
    // tournaments' version, read together.
    virtual AttemptView ReadAttempt(const std::string& name, const std::vector<std::string>& keys,
                                    const std::string& address, int64_t nowUtc) = 0;
    // Why an attempt was not counted: untilUtc 0 when it was.
    struct AttemptRefusal {
        int64_t untilUtc = 0;  // when the refusing key opens again
        size_t limit = 0;      // which of the limits refused
    };
    // Counts attempt `attemptId` as a failure under every key, in one transaction, unless one
    // key is locked or already holds its threshold of failures within its window: then nothing
    // is written and the refusal says which key and when it opens again (its lock's end, or
    // nowUtc + 1 when it is full of attempts still being checked).
    virtual AttemptRefusal BeginAttempt(int64_t attemptId, const std::vector<AttemptLimit>& limits,
                                        int64_t nowUtc) = 0;
    // The attempt failed: its failures stay, and every key whose failures within its window
    // (attempts still being checked among them) reached the threshold is locked until
    // nowUtc + its lock time, and its failures are cleared.
    // Gives the latest lock end set, 0 when none.
    virtual int64_t FailAttempt(int64_t attemptId, const std::vector<AttemptLimit>& limits,
                                int64_t nowUtc) = 0;
    // The attempt succeeded: its failures go, and so do all failures of `clearKeys`.
    virtual void PassAttempt(int64_t attemptId, const std::vector<std::string>& clearKeys) = 0;
    // Remembers that the account logged in from `address` (once; later calls change nothing).
    virtual void RememberAddress(int64_t accountId, const std::string& address, int64_t nowUtc) = 0;
    // ClearLockout for every key that starts with `prefix` (the admin's unlock of a name).
    virtual void ClearLockoutsWithPrefix(const std::string& prefix) = 0;

    // --- tournaments and series -------------------------------------------------------
    // Adds a single tournament (seriesId 0) and gives its id.
    virtual int64_t CreateTournament(const Tournament& tournament) = 0;
    // Adds a series and its first tournament (start firstStartUtc, the given seed) in one
    // transaction; gives the tournament's id.
    virtual int64_t CreateSeries(const Series& series, int64_t firstStartUtc, uint32_t firstSeed,
                                 int64_t* seriesId) = 0;
    virtual std::optional<Tournament> FindTournament(int64_t id) = 0;
    virtual std::optional<Series> FindSeries(int64_t id) = 0;
    // Tournaments with end > fromUtc and start <= toUtc, by start then id.
    virtual std::vector<Tournament> ListTournaments(int64_t fromUtc, int64_t toUtc) = 0;
    // A number that moves with every change to the tournaments, by any process (the admin's
    // commands included): one indexed row, for caches of what ListTournaments gives.
    virtual int64_t TournamentsVersion() = 0;
    // Every tournament by start then id.
    virtual std::vector<Tournament> ListAllTournaments() = 0;
    // For every active series whose latest tournament has started by nowUtc: adds the next one
    // (start = latest start + period, a seed from `newSeed`) when it starts at or before
    // horizonUtc. So a series shows its running tournament and the one after it. After a
    // pause of the server the tournaments that would have ended before nowUtc are skipped.
    // Gives the number added. Safe to run from several processes at once.
    virtual int AdvanceSeries(int64_t nowUtc, int64_t horizonUtc,
                              const std::function<uint32_t()>& newSeed) = 0;
    // Ends a tournament at nowUtc (when it has not ended yet) and stops its series; the series'
    // tournaments that have not started and hold no game are removed. None for an unknown id.
    virtual std::optional<TournamentEnding> EndTournament(int64_t id, int64_t nowUtc) = 0;

    // --- games ----------------------------------------------------------------------------
    // Records a received game. When `accept` is set, the game becomes the player's best in the
    // tournament if it beats the stored best (a higher score; a tie keeps the earlier game).
    // One transaction: the submission and the best entry change together or not at all.
    // Sets submission.kept and gives the submission's id.
    virtual int64_t RecordSubmission(Submission& submission, bool accept) = 0;
    // The best `limit` games of a tournament: score descending, then earlier game time, then
    // earlier arrival. Players without an alias are left out.
    virtual std::vector<TableEntry> TopGames(int64_t tourId, int limit) = 0;
    // Up to `limit` entries of the table that come after `after`, in the table's order; read
    // along the ranking index from the key, so the cost is the entries given, not their rank.
    virtual std::vector<TableEntry> TopGamesAfter(int64_t tourId, const TableKey& after, int limit) = 0;
    // Up to `limit` entries that come before `before` (the nearest ones), in the table's order.
    virtual std::vector<TableEntry> TopGamesBefore(int64_t tourId, const TableKey& before, int limit) = 0;
    // The stored best game of one player in one tournament, or none.
    virtual std::optional<TableEntry> BestGame(int64_t tourId, int64_t accountId) = 0;
    // Every best game of one player, newest tournament first (tourId in each pair).
    virtual std::vector<std::pair<int64_t, TableEntry>> GamesOfAccount(int64_t accountId) = 0;
    // The standing of each of the tournaments, in their order: CountPlayers and TopGames(id, 1)
    // of each, read together (an engine may read them in one statement).
    virtual std::vector<Standing> Standings(const std::vector<int64_t>& tourIds) = 0;
    // Up to `limit` of a player's best games with their tournaments, newest tournament first
    // (start, then id, descending); when `after` is given, those whose tournament comes after it
    // in that order. Cost: the player's best games, not all games.
    virtual std::vector<PlayerGame> PlayerGames(int64_t accountId, const std::optional<Tournament>& after,
                                                int limit) = 0;
    // How many players have a best game in the tournament (a maintained count: a few rows read).
    virtual int64_t CountPlayers(int64_t tourId) = 0;
    // Received games, newest first; tourId 0 means all tournaments.
    virtual std::vector<Submission> ListSubmissions(int64_t tourId, int limit) = 0;
    // How many games were received (a maintained count); tourId 0 means all tournaments.
    virtual int64_t CountSubmissions(int64_t tourId) = 0;

    // --- web sessions -------------------------------------------------------------------
    virtual void CreateSession(const WebSession& session) = 0;
    // The session with this id hash when it has not expired at nowUtc.
    virtual std::optional<WebSession> FindSession(const std::string& idHash, int64_t nowUtc) = 0;
    virtual void DeleteSession(const std::string& idHash) = 0;
    // Removes every session expired at nowUtc; gives how many.
    virtual int64_t DeleteExpiredSessions(int64_t nowUtc) = 0;

    // --- web sessions: lifetimes and ends ------------------------------------------------
    // Moves the expiry of the session (its idle deadline) to expiresUtc.
    virtual void ExtendSession(const std::string& idHash, int64_t expiresUtc) = 0;
    // Ends every session of the account except the one hashed keepIdHash (empty: all of them);
    // gives how many ended.
    virtual int64_t DeleteSessionsOfAccount(int64_t accountId, const std::string& keepIdHash) = 0;

    // --- server secrets -----------------------------------------------------------------
    // The secret stored under `name`; when none is stored yet, stores `candidate` and gives it.
    // Every process sharing the database gets the same one, and it outlives restarts.
    virtual std::string ServerSecret(const std::string& name, const std::string& candidate) = 0;
    // --- game quotas -----------------------------------------------------------------------
    // Records a received game as RecordSubmission does, within the account's quota and with its
    // log claimed for the account (submission.logDigest set by the caller). One transaction:
    //   - accepted, and the log is stored for another account: refused instead (kLogTaken);
    //   - accepted, and the same tournament, score, time and log of this account are stored
    //     (the game sent again when it saw no reply): counted, and answered as the first was
    //     (kRepeated; state OK, kept and id those of the stored game);
    //   - accepted, and the log is this account's, stored before: counted (kResent; state OK,
    //     not kept);
    //   - accepted, but the window's games of the account are all kept: counted (kOverQuota);
    //   - refused beyond the window's quota: counted (kCounted);
    //   - otherwise stored in full (kKept), an accepted log claimed for the account.
    // Sets submission.state and reason when it refuses, kept, and id (0 when only counted).
    virtual GameRecord RecordGame(Submission& submission, bool accept, const GameQuota& quota) = 0;
    // The tallies of counted games, newest window first.
    virtual std::vector<SubmissionTally> ListSubmissionTallies(int limit) = 0;
    // Removes the refused games received before `beforeUtc` and the tallies of windows that
    // began before it; accepted games stay. Gives how many rows went.
    virtual int64_t PruneRefused(int64_t beforeUtc) = 0;

    // --- engine -------------------------------------------------------------------------
    // The schema version the database is at.
    virtual int SchemaVersion() = 0;
    // True when the database answers a round trip within timeoutMs (the readiness check);
    // never throws.
    virtual bool Ready(int64_t timeoutMs) = 0;
    // The pool's gauges; never throws, never waits on the database.
    virtual PoolGauges Pool() { return {}; }
};
