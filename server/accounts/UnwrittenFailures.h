// UnwrittenFailures: login attempts the storage could not count (a full disk, a lost
// database), counted in memory until it can take them.
//
// An attempt counted here is checked as one counted in the storage would be: no key takes
// more than its threshold of attempts within its window. Its answer does not depend on the
// password (the Authenticator answers "unavailable"); the failures are written to the storage
// as soon as it works again, so that a lock they make is the same as without the outage. At
// most kCapacity attempts are kept; beyond that an attempt is not verified at all. Safe to
// call from several threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "server/storage/Storage.h"

class UnwrittenFailures {
public:
    static constexpr size_t kCapacity = 100000;

    struct Failure {
        int64_t attemptId = 0;
        int64_t atUtc = 0;
        std::vector<Storage::AttemptLimit> limits;
    };

    // True when nothing is kept (the common case; no lock taken).
    bool Empty() const { return m_size.load(std::memory_order_acquire) == 0; }
    // Counts an attempt; false, and nothing counted, when one of its keys holds its threshold
    // of attempts within its window or the memory is full.
    bool Begin(int64_t attemptId, const std::vector<Storage::AttemptLimit>& limits, int64_t nowUtc);
    // The attempt's password was wrong: it stays as a failure, to be written.
    void Fail(int64_t attemptId);
    // The attempt's password was right: it goes.
    void Pass(int64_t attemptId);
    // True when a failure waiting to be written names one of the keys.
    bool Holds(const std::vector<std::string>& keys) const;
    // Copies of the failures waiting to be written that nobody is writing; they are marked as
    // being written (and still held) until Settle.
    std::vector<Failure> TakeFailures();
    // After TakeFailures: of the attempts `taken`, those `written` go, the others wait again.
    void Settle(const std::vector<int64_t>& taken, const std::vector<int64_t>& written);

private:
    enum class Stage { kChecking, kWaiting, kWriting };
    struct Kept {
        Failure failure;
        Stage stage = Stage::kChecking;
    };
    void Publish() { m_size.store(m_kept.size(), std::memory_order_release); }

    mutable std::mutex m_mutex;
    std::vector<Kept> m_kept;
    std::atomic<size_t> m_size{0};
};
