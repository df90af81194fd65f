// Clock: where the server reads the time, so that tests can move it.
#pragma once

#include <atomic>
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    // Whole seconds since 1970-01-01 00:00 UTC.
    virtual int64_t NowUtc() const = 0;
};

// The system's real time.
class SystemClock : public Clock {
public:
    int64_t NowUtc() const override;
};

// A clock that stands still until told otherwise (tests); safe to move from another thread.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t nowUtc) : m_now(nowUtc) {}
    int64_t NowUtc() const override { return m_now.load(); }
    void Set(int64_t nowUtc) { m_now.store(nowUtc); }
    void Advance(int64_t seconds) { m_now.fetch_add(seconds); }

private:
    std::atomic<int64_t> m_now;
};
