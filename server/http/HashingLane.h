// HashingLane: a few threads of their own for the request handlers that spend a password
// hash's time (argon2id takes tens of milliseconds and 64 MiB), so that the serving threads
// never wait behind them. The HTTP server runs a second one as its database workers (handlers
// that may wait on the database), the same queue with other sizes.
//
// Jobs run in the order they were posted, at most `threads` at once; at most `maxQueued` wait.
// Stop runs no further job: each waiting one is called once with kCancelled (so that it can
// answer its request), then the running ones are joined.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

enum class LaneRun { kRun, kCancelled };

class HashingLane {
public:
    using Job = std::function<void(LaneRun)>;

    HashingLane(unsigned threads, size_t maxQueued);
    ~HashingLane();
    HashingLane(const HashingLane&) = delete;
    HashingLane& operator=(const HashingLane&) = delete;

    // Queues a job; false (the job is not kept) when the queue is full or the lane stopped.
    bool Post(Job job);
    // Cancels the waiting jobs and joins the threads; later posts are refused.
    void Stop();
    // Jobs waiting for a thread right now.
    size_t Waiting();

private:
    void Work();

    size_t m_maxQueued;
    std::mutex m_mutex;  // guards m_jobs and m_stopping
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
