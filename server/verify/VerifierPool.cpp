// VerifierPool: the workers' loop.
#include "server/verify/VerifierPool.h"

#include <chrono>
#include <cstdio>

#include "server/common/Clock.h"
#include "server/storage/Storage.h"
#include "server/verify/ReplayJudge.h"
#include "server/verify/ReplayStore.h"

// Runs worker threads that each claim a pending replay, run the verifier on it, have the run
// judged and record the verdict in the store. Start launches them, Wake cuts an idle wait short,
// and Stop ends and joins them. Workers share the store, the storage and the verifier, while the
// queue's claims divide the replays among them.
VerifierPool::VerifierPool(ReplayStore& replays, Storage& storage, const Clock& clock,
                           VerifierProcess verifier, int workers)
    : m_replays(replays),
      m_storage(storage),
      m_clock(clock),
      m_verifier(std::move(verifier)),
      m_workers(workers) {}

VerifierPool::~VerifierPool() {
    Stop();
}

// The stop flags are not cleared here, so workers started after a Stop leave at once.
void VerifierPool::Start() {
    for (int i = 0; i < m_workers; ++i) m_threads.emplace_back([this] { Work(); });
}

// The count is what a worker compares, so a wake-up that comes while it is busy still ends its
// next Sleep at once.
void VerifierPool::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_wakeups;
    }
    m_wakeCv.notify_one();
}

void VerifierPool::Stop() {
    m_stop.store(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that a worker about to wait cannot miss it. The atomic m_stop
        // serves the loop and the running verifier, which read it without the lock.
        m_stopping = true;
    }
    m_wakeCv.notify_all();
    for (std::thread& thread : m_threads) thread.join();
    // With the list empty, the destructor's Stop after an explicit one joins nothing.
    m_threads.clear();
}

void VerifierPool::Sleep(int64_t ms, uint64_t* seen) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wakeCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stopping || m_wakeups != *seen; });
    *seen = m_wakeups;
}

void VerifierPool::Work() {
    uint64_t seen = 0;
    // A claim lapses well after its verifier must have ended, so only a dead process's claim does.
    int64_t leaseSeconds = 2 * (m_verifier.Limits().timeoutMs / 1000 + 1) + 30;
    while (!m_stop.load()) {
        std::optional<PendingReplay> pending;
        try {
            pending = m_replays.ClaimNext(m_clock.NowUtc(), leaseSeconds);
        } catch (const StorageError& failure) {
            std::fprintf(stderr, "VERIFY: cannot take a replay from the queue: %s\n", failure.what());
            Sleep(kIdlePollMs, &seen);
            continue;
        }
        if (!pending) {
            Sleep(kIdlePollMs, &seen);
            continue;
        }
        VerifierRun run = m_verifier.Verify(pending->data, &m_stop);
        try {
            std::optional<ReplayVerdict> verdict =
                JudgeRun(run, *pending, m_storage.FindTournament(pending->tourId), m_verifier.Limits());
            // Without a verdict the replay goes back to the queue at once instead of waiting for
            // its lease to end.
            if (!verdict) {
                m_replays.ReleaseClaim(pending->id);
                if (run.end == VerifierEnd::kNotStarted) {
                    // exchange lets only the first worker to get here print the message, once for
                    // the whole pool.
                    if (!m_toldNotStarted.exchange(true)) {
                        std::fprintf(stderr, "VERIFY: %s: replays stay pending\n", run.failure.c_str());
                    }
                    // Without this pause the worker could claim the replay it has just released
                    // again and again.
                    Sleep(kIdlePollMs, &seen);
                }
                continue;
            }
            std::string reason;
            ReplayState state = m_replays.FinishReplay(pending->id, *verdict, m_clock.NowUtc(), &reason);
            m_finished.fetch_add(1);
            std::fprintf(stderr, "VERIFY: replay %lld of tournament %lld: %s%s%s\n",
                         static_cast<long long>(pending->id), static_cast<long long>(pending->tourId),
                         ReplayStateText(state), reason.empty() ? "" : ": ", reason.c_str());
        } catch (const StorageError& failure) {
            // The claim lapses and another worker takes the replay again.
            std::fprintf(stderr, "VERIFY: cannot record replay %lld: %s\n",
                         static_cast<long long>(pending->id), failure.what());
            Sleep(kIdlePollMs, &seen);
        }
    }
}
