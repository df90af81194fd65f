// UnwrittenFailures: the in-memory stand-in for the storage's failure counts.
#include "server/accounts/UnwrittenFailures.h"

#include <algorithm>

// Keeps login attempts in memory through three stages: being checked, waiting to be written, being
// written. Begin adds an attempt, then Pass removes it or Fail leaves it waiting; TakeFailures
// hands the waiting ones to a writer, and Settle removes them or makes them wait again. One mutex
// guards the list, and each change of its length is published to an atomic that Empty reads
// without the lock.
bool UnwrittenFailures::Begin(int64_t attemptId, const std::vector<Storage::AttemptLimit>& limits,
                              int64_t nowUtc) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kept.size() >= kCapacity) return false;
    for (const Storage::AttemptLimit& limit : limits) {
        int counted = 0;
        for (const Kept& kept : m_kept) {
            // The window's far edge is left out: with a window of 600 at time 1000, an attempt at
            // 400 no longer counts and one at 401 does.
            if (kept.failure.atUtc <= nowUtc - limit.windowSeconds) continue;
            for (const Storage::AttemptLimit& other : kept.failure.limits) {
                if (other.key == limit.key) ++counted;
            }
        }
        // Attempts in every stage are counted, those still being checked too, so simultaneous
        // guesses cannot pass the threshold together.
        if (counted >= limit.threshold) return false;
    }
    m_kept.push_back(Kept{Failure{attemptId, nowUtc, limits}, Stage::kChecking});
    Publish();
    return true;
}

void UnwrittenFailures::Fail(int64_t attemptId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Kept& kept : m_kept) {
        if (kept.failure.attemptId == attemptId) kept.stage = Stage::kWaiting;
    }
}

void UnwrittenFailures::Pass(int64_t attemptId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_kept, [attemptId](const Kept& kept) { return kept.failure.attemptId == attemptId; });
    Publish();
}

bool UnwrittenFailures::Holds(const std::vector<std::string>& keys) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Kept& kept : m_kept) {
        // An attempt being checked is not yet known to be a failure. One being written still
        // counts as held, since the storage may not have it yet.
        if (kept.stage == Stage::kChecking) continue;
        for (const Storage::AttemptLimit& limit : kept.failure.limits) {
            if (std::find(keys.begin(), keys.end(), limit.key) != keys.end()) return true;
        }
    }
    return false;
}

std::vector<UnwrittenFailures::Failure> UnwrittenFailures::TakeFailures() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Failure> taken;
    for (Kept& kept : m_kept) {
        if (kept.stage != Stage::kWaiting) continue;
        // The mark keeps a second thread from taking the same failure, and the copies let the
        // caller write without holding the mutex.
        kept.stage = Stage::kWriting;
        taken.push_back(kept.failure);
    }
    return taken;
}

void UnwrittenFailures::Settle(const std::vector<int64_t>& taken, const std::vector<int64_t>& written) {
    auto among = [](const std::vector<int64_t>& ids, int64_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_kept, [&](const Kept& kept) { return among(written, kept.failure.attemptId); });
    for (Kept& kept : m_kept) {
        // Only ids in `taken` go back, as another thread may be writing others. With 7, 8 and 9
        // taken and 7 written, 7 is gone and 8 and 9 wait again.
        if (kept.stage == Stage::kWriting && among(taken, kept.failure.attemptId))
            kept.stage = Stage::kWaiting;
    }
    Publish();
}
