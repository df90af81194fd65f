// VerifierPool: the worker threads that take replays from the queue and verify them.
//
// Each worker claims the oldest pending replay (ReplayStore::ClaimNext, a lease of twice the
// verifier's time-out), runs the verifier on it (VerifierProcess), judges the run
// (ReplayJudge) and finishes it in the store; a run that says nothing about the replay (the
// verifier would not start) gives the claim back. With nothing to do a worker sleeps until
// Wake or a second passes, so replays queued by another process are found too.
//
// Threads: the workers; Wake and Stop from any thread. Handshakes: m_mutex with m_wakeCv
// guards m_wakeups and m_stopping (a worker waits on them); m_stop is an atomic with one
// writer (Stop) that a running verifier's wait reads to kill its child at once. Stop joins the
// workers, so nothing of theirs runs after it returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "server/verify/VerifierProcess.h"

class Clock;
class ReplayStore;
class Storage;

class VerifierPool {
public:
    static constexpr int64_t kIdlePollMs = 1000;

    // Everything given must outlive the pool.
    VerifierPool(ReplayStore& replays, Storage& storage, const Clock& clock, VerifierProcess verifier,
                 int workers);
    ~VerifierPool();
    VerifierPool(const VerifierPool&) = delete;
    VerifierPool& operator=(const VerifierPool&) = delete;

    void Start();
    // A replay was queued: a sleeping worker looks at once.
    void Wake();
    // Kills the verifiers running, gives their replays back to the queue and joins the workers.
    void Stop();
    // How many replays this pool has finished (verified, refused or unverifiable).
    int64_t Finished() const { return m_finished.load(); }

private:
    void Work();
    // Sleeps until Wake, Stop or `ms` pass.
    void Sleep(int64_t ms, uint64_t* seen);

    ReplayStore& m_replays;
    Storage& m_storage;
    const Clock& m_clock;
    VerifierProcess m_verifier;
    int m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wakeCv;
    uint64_t m_wakeups = 0;
    bool m_stopping = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_finished{0};
    std::atomic<bool> m_toldNotStarted{false};
    std::vector<std::thread> m_threads;
};
