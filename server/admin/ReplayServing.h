// ReplayServing: the `serve` flags of replay verification, and the store and workers they make.
//
//   --verifier PATH        the game's verifier (/usr/games/quellorbit), run as
//                          `PATH --verify-replay FILE`; checked at start with `PATH --version`
//   --verifiers N          worker processes at most at once (half the processors; 0: this
//                          server verifies nothing, others sharing the database do)
//   --verify-timeout DUR   wall-clock time of one verification (30s)
//   --verify-cpu DUR       CPU time of one verification (10s)
//   --verify-memory MIB    address space of one verification (1024)
// (kServeHelp lists them.) Depends on the admin's argument list, the replay store and the verifier pool.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "server/storage/DbSettings.h"
#include "server/verify/VerifierProcess.h"

class ArgList;
class Clock;
class ReplayStore;
class Storage;
class TournamentServer;
class VerifierPool;

// What the flags say.
struct ReplayServeSettings {
    static constexpr const char* kDefaultVerifier = "/usr/games/quellorbit";

    std::string verifier = kDefaultVerifier;
    int workers = 1;
    VerifierLimits limits;
};

// Reads the flags; false and *error (a usage message) when one is wrong.
bool ReadReplayServeSettings(const ArgList& args, ReplayServeSettings* settings, std::string* error);

// The replay store and verifiers of a running server.
class ReplayServing {
public:
    ReplayServing();
    ~ReplayServing();

    // Opens the store on the database, gives it to the server (before its Start), checks that
    // the verifier runs and says so on `err`, then starts the workers (none when it does not
    // run: replays are still taken and stay pending). False and *error when the store cannot
    // be opened.
    bool Start(const std::string& db, const DbSettings& dbSettings, const ReplayServeSettings& settings,
               Storage& storage, const Clock& clock, TournamentServer& server, std::ostream& err,
               std::string* error);
    // Stops the workers (their replays go back to the queue).
    void Stop();

private:
    std::unique_ptr<ReplayStore> m_store;
    std::unique_ptr<VerifierPool> m_pool;
};
