// HashingLane: a queue per key, taken in turns by the worker threads.
#include "server/http/HashingLane.h"

#include <algorithm>
#include <chrono>

// Runs posted jobs on a fixed set of threads, giving keys equal turns so that one busy key cannot
// hold up the rest. Post queues a job under its key, and m_turns lists the keys that have jobs
// waiting. Workers take the front key's oldest job and run it outside m_mutex, which guards the
// queues and counters. Stop cancels what has not started and waits for what has.
HashingLane::HashingLane(unsigned threads, size_t maxQueued, size_t maxPerKey, int64_t maxWaitMs)
    : m_maxQueued(maxQueued),
      m_maxPerKey(std::max<size_t>(1, maxPerKey)),
      m_maxWaitMs(maxWaitMs),
      m_threadCount(std::max(1u, threads)) {
    // Started in the body, once all the members that Work uses are constructed.
    for (unsigned i = 0; i < m_threadCount; ++i) m_threads.emplace_back([this] { Work(); });
}

HashingLane::~HashingLane() {
    Stop();
}

bool HashingLane::Post(const std::string& key, Job job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_waiting >= m_maxQueued) return false;
        // The jobs ahead of this one (waiting and running) that leave no thread free, run
        // `threads` at a time at the recent rate.
        const size_t ahead = m_waiting + m_running;
        if (ahead >= m_threadCount) {
            // With 2 threads, 5 jobs ahead and an average of 100 ms: (5 - 2 + 1) x 100 / 2 = 200
            // ms.
            const double waitMs =
                static_cast<double>(ahead - m_threadCount + 1) * m_averageJobMs / m_threadCount;
            if (waitMs > static_cast<double>(m_maxWaitMs)) return false;
        }
        KeyJobs& jobs = m_keys[key];
        // The limit is at least 1, so a key just created by the lookup always passes and a refusal
        // leaves no empty entry behind.
        if (jobs.waiting.size() + jobs.running >= m_maxPerKey) return false;
        // A key stands in m_turns once, and only while it has jobs waiting. With A posted twice
        // and then B, the order is A, B, A.
        if (jobs.waiting.empty()) m_turns.push_back(key);
        jobs.waiting.push_back(std::move(job));
        ++m_waiting;
    }
    m_wake.notify_one();
    return true;
}

void HashingLane::Stop() {
    std::vector<Job> cancelled;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Lets the destructor call Stop again after an explicit Stop.
        if (m_stopping && m_threads.empty()) return;
        m_stopping = true;
        for (const std::string& key : m_turns) {
            for (Job& job : m_keys[key].waiting) cancelled.push_back(std::move(job));
            m_keys[key].waiting.clear();
        }
        m_turns.clear();
        m_waiting = 0;
    }
    m_wake.notify_all();
    // Called without the lock, so a job may call Post or Waiting here without deadlock; Post then
    // returns false.
    for (Job& job : cancelled) job(LaneRun::kCancelled);
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
    m_threads.clear();
}

size_t HashingLane::Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}

void HashingLane::Work() {
    for (;;) {
        Job job;
        std::string key;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_turns.empty(); });
            // Stopping comes before queued work, since Stop hands those jobs their cancellation
            // itself.
            if (m_stopping) return;
            key = std::move(m_turns.front());
            m_turns.pop_front();
            KeyJobs& jobs = m_keys[key];
            job = std::move(jobs.waiting.front());
            jobs.waiting.pop_front();
            ++jobs.running;
            --m_waiting;
            ++m_running;
            // The key's next job waits for its next turn, behind every other key's.
            if (!jobs.waiting.empty()) m_turns.push_back(key);
        }
        const auto started = std::chrono::steady_clock::now();
        job(LaneRun::kRun);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        std::lock_guard<std::mutex> lock(m_mutex);
        // An average over about the last 16 jobs: it follows a machine that gets busier.
        m_averageJobMs = m_averageJobMs == 0 ? ms : m_averageJobMs + (ms - m_averageJobMs) / 16;
        --m_running;
        auto found = m_keys.find(key);
        // The running count kept the entry alive during the job. Erasing idle keys stops the map
        // from growing with every key ever seen.
        if (--found->second.running == 0 && found->second.waiting.empty()) m_keys.erase(found);
    }
}
