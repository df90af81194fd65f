// ReplayServing: reading the flags, checking the verifier and starting the pool.
#include "server/admin/ReplayServing.h"

#include <algorithm>
#include <thread>

#include "server/admin/ArgList.h"
#include "server/app/TournamentServer.h"
#include "server/common/TimeText.h"
#include "server/protocol/FieldParse.h"
#include "server/storage/Storage.h"
#include "server/verify/ReplayStore.h"
#include "server/verify/ReplayStoreFactory.h"
#include "server/verify/VerifierPool.h"

namespace {

// Turns the replay flags into settings and ties the replay store, the verifier and the worker pool
// to a server. ReadReplayServeSettings only checks and converts values; ReplayServing::Start opens
// the store, builds the pool and registers both with the server before it decides whether workers
// run. Replays can therefore be taken even when nothing here verifies them. Stop ends the workers,
// and the destructor calls it too.
constexpr uint64_t kMostWorkers = 256;
constexpr uint64_t kMostMemoryMib = 1 << 20;
constexpr int64_t kMostSeconds = 3600;

// An absent flag succeeds and leaves *seconds alone, so the caller's value serves as the default.
// Zero and anything over 3600 are refused.
bool ReadSeconds(const ArgList& args, const char* name, int64_t* seconds, std::string* error) {
    auto text = args.Value(name);
    if (!text) return true;
    auto parsed = ParseDuration(*text);
    if (!parsed || *parsed == 0 || *parsed > kMostSeconds) {
        *error = std::string("--") + name + " must be a duration from 1s to 1h, such as 30s or 2m";
        return false;
    }
    *seconds = *parsed;
    return true;
}

}  // namespace

bool ReadReplayServeSettings(const ArgList& args, ReplayServeSettings* settings, std::string* error) {
    if (auto verifier = args.Value("verifier")) {
        if (verifier->empty() || (*verifier)[0] != '/') {
            *error = "--verifier must be an absolute path";
            return false;
        }
        settings->verifier = *verifier;
    }
    // hardware_concurrency may give 0 when the number is unknown, and one processor halves to 0,
    // so max keeps at least one worker: 8 processors give 4, 1 gives 1.
    settings->workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
    if (auto workers = args.Value("verifiers")) {
        auto parsed = ParseUnsignedField(*workers, kMostWorkers);
        if (!parsed) {
            *error = "--verifiers must be a number from 0 to " + std::to_string(kMostWorkers);
            return false;
        }
        settings->workers = static_cast<int>(*parsed);
    }
    // The limit is held in milliseconds but the flag is read in seconds, so it is converted here
    // and back below: 2m is read as 120 and stored as 120000.
    int64_t timeout = settings->limits.timeoutMs / 1000;
    if (!ReadSeconds(args, "verify-timeout", &timeout, error) ||
        !ReadSeconds(args, "verify-cpu", &settings->limits.cpuSeconds, error)) {
        return false;
    }
    settings->limits.timeoutMs = timeout * 1000;
    if (auto memory = args.Value("verify-memory")) {
        auto parsed = ParseUnsignedField(*memory, kMostMemoryMib);
        if (!parsed || *parsed == 0) {
            *error = "--verify-memory must be a number of MiB from 1 to " + std::to_string(kMostMemoryMib);
            return false;
        }
        // Shifting by 20 turns MiB into bytes: 1024 becomes 1073741824. The largest value allowed,
        // 2^20 MiB, gives 2^40, which needs the 64-bit type.
        settings->limits.memoryBytes = static_cast<int64_t>(*parsed) << 20;
    }
    return true;
}

ReplayServing::ReplayServing() = default;

// Covers the paths that leave without an explicit Stop. After a normal shutdown Stop runs twice,
// so the pool's Stop must bear a repeated call.
ReplayServing::~ReplayServing() {
    Stop();
}

bool ReplayServing::Start(const std::string& db, const DbSettings& dbSettings,
                          const ReplayServeSettings& settings, Storage& storage, const Clock& clock,
                          TournamentServer& server, std::ostream& err, std::string* error) {
    try {
        m_store = OpenReplayStore(db, dbSettings);
    } catch (const StorageError& failure) {
        *error = std::string("cannot open the replay store: ") + failure.what();
        return false;
    }
    VerifierLimits limits = settings.limits;
    // Set on a copy of the limits, because it depends on the system and not on a flag.
    limits.isolateNetwork = VerifierProcess::CanIsolateNetwork();
    VerifierProcess verifier(settings.verifier, limits);
    m_pool = std::make_unique<VerifierPool>(*m_store, storage, clock, verifier, settings.workers);
    VerifierPool* pool = m_pool.get();
    // The hook holds a bare pointer to the pool owned by m_pool, so this object must not be
    // destroyed while the server can still call it.
    server.UseReplays(*m_store, [pool] { pool->Wake(); });
    if (settings.workers == 0) {
        err << "quellorbit-server: replays are taken; --verifiers 0: other servers on this database verify "
               "them"
            << std::endl;
        return true;
    }
    std::string why;
    // A verifier that does not run is a warning and not a failure: the server still starts, and
    // the pool is left without workers.
    std::optional<std::string> version = verifier.Version(&why);
    if (!version) {
        err << "quellorbit-server: warning: the verifier " << settings.verifier << " does not run (" << why
            << "): replays are taken and stay pending until a server with a working verifier takes them"
            << std::endl;
        return true;
    }
    err << "quellorbit-server: verifying replays of " << *version << " with " << settings.verifier << " ("
        << settings.workers << (settings.workers == 1 ? " worker" : " workers") << "; each at most "
        << limits.timeoutMs / 1000 << " s, " << limits.cpuSeconds << " s of CPU, "
        << (limits.memoryBytes >> 20) << " MiB" << (limits.isolateNetwork ? ", no network" : "") << ")"
        << std::endl;
    if (!limits.isolateNetwork) {
        err << "quellorbit-server: warning: this system gives no unprivileged network namespace: the "
               "verifier "
               "runs with the network"
            << std::endl;
    }
    m_pool->Start();
    return true;
}

void ReplayServing::Stop() {
    if (m_pool) m_pool->Stop();
}
