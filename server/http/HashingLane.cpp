// HashingLane: a queue and its worker threads.
#include "server/http/HashingLane.h"

#include <algorithm>

HashingLane::HashingLane(unsigned threads, size_t maxQueued) : m_maxQueued(maxQueued) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) m_threads.emplace_back([this] { Work(); });
}

HashingLane::~HashingLane() {
    Stop();
}

bool HashingLane::Post(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_jobs.size() >= m_maxQueued) return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void HashingLane::Stop() {
    std::deque<Job> cancelled;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping && m_threads.empty()) return;
        m_stopping = true;
        cancelled.swap(m_jobs);
    }
    m_wake.notify_all();
    for (Job& job : cancelled) job(LaneRun::kCancelled);
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
    m_threads.clear();
}

size_t HashingLane::Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size();
}

void HashingLane::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(LaneRun::kRun);
    }
}
