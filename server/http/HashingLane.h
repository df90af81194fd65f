// HashingLane: a few threads of their own for the request handlers that spend a password
// hash's time (argon2id takes tens of milliseconds and 64 MiB), so that the serving threads
// never wait behind them. The HTTP server runs a second one as its database workers (handlers
// that may wait on the database), the same queue with other sizes.
//
// Jobs are posted under a key (the client's address) and wait in one queue per key; the
// threads take the keys in turn, one job each, so a crowd from one address delays another
// address's job by at most one of its own per turn, however many it has sent. At most
// `threads` jobs run at once, at most `maxQueued` wait in all, and one key holds at most
// `maxPerKey` jobs, waiting or running (more are refused: the caller answers "busy"). A job is
// also refused when the jobs ahead of it would keep it waiting longer than `maxWaitMs` at the
// rate the lane has been running them (an average of the recent jobs' times): a client that
// would give up first is told "busy" at once instead of being verified for nobody.
// Stop runs no further job: each waiting one is called once with kCancelled (so that it can
// answer its request), then the running ones are joined.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

enum class LaneRun { kRun, kCancelled };

class HashingLane {
public:
    using Job = std::function<void(LaneRun)>;

    HashingLane(unsigned threads, size_t maxQueued, size_t maxPerKey, int64_t maxWaitMs);
    ~HashingLane();
    HashingLane(const HashingLane&) = delete;
    HashingLane& operator=(const HashingLane&) = delete;

    // Queues a job under `key`; false (the job is not kept) when the queue or the key is full
    // or the lane stopped.
    bool Post(const std::string& key, Job job);
    // Cancels the waiting jobs and joins the threads; later posts are refused.
    void Stop();
    // Jobs waiting for a thread right now.
    size_t Waiting();

private:
    struct KeyJobs {
        std::deque<Job> waiting;
        size_t running = 0;
    };

    void Work();

    size_t m_maxQueued;
    size_t m_maxPerKey;
    int64_t m_maxWaitMs;
    unsigned m_threadCount;
    std::mutex m_mutex;  // guards everything below but the threads
    std::condition_variable m_wake;
    std::unordered_map<std::string, KeyJobs> m_keys;  // a key is kept while it has a job
    std::deque<std::string> m_turns;                  // the keys with waiting jobs, next first
    size_t m_waiting = 0;
    size_t m_running = 0;
    double m_averageJobMs = 0;  // of the recent jobs (0 until one has run)
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
