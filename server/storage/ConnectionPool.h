// ConnectionPool: the database connections of one storage engine, lent to one thread at a time.
//
// Provides: Lease, the RAII loan of one connection for one operation (given back when the lease
// ends, or earlier with GiveBack); an optional bound on the connections open at once (leased and
// idle), with a bounded wait for one to come free; closing the idle ones (all, or those idle
// for longer than a time). Both engines use it: SQLite without a bound, keeping 16 idle;
// PostgreSQL with DbSettings::poolMax and the statement time-out as the wait.
// Leaves out: what a connection is and how it is opened (the engine's `open` function), and
// when a given-back connection may be used again (its `reusable` test; one that fails it is
// closed).
// Threads: every member is safe to call from several threads. m_mutex guards the idle list,
// the open count and the waiting count; a thread that finds neither an idle connection nor room for a new one
// waits on m_free, which GiveBack and every close notify. A connection is only ever touched by the thread
// holding its lease; connections are opened and closed outside the mutex (either may wait on the network).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/storage/Storage.h"

template <class Connection>
class ConnectionPool {
public:
    struct Limits {
        size_t maxOpen = 0;                         // leased and idle together; 0: no bound
        size_t keepIdle = static_cast<size_t>(-1);  // idle ones kept; the rest close when given back
        std::chrono::seconds waitBound{0};          // how long a lease waits when maxOpen are open
    };
    using Open = std::function<std::unique_ptr<Connection>()>;
    using Reusable = std::function<bool(const Connection&)>;

    // `reusable` may be empty: every given-back connection is then kept (up to keepIdle).
    ConnectionPool(Open open, Reusable reusable, Limits limits)
        : m_open(std::move(open)), m_reusable(std::move(reusable)), m_limits(limits) {}
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // One connection for the calling thread alone, from the idle ones or newly opened. Throws
    // StorageError when the bound stays reached for the wait, or what opening throws.
    class Lease {
    public:
        explicit Lease(ConnectionPool& pool) : m_pool(pool), m_db(pool.Take()) {}
        ~Lease() { GiveBack(); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() const { return *m_db; }
        Connection* operator->() const { return m_db.get(); }
        // Ends the loan before the lease ends (then it holds nothing).
        void GiveBack() {
            if (m_db) m_pool.GiveBack(std::move(m_db));
        }

    private:
        ConnectionPool& m_pool;
        std::unique_ptr<Connection> m_db;
    };

    // Closes every idle connection (one found lost means the server went away, and the others
    // were opened to the same server).
    void CloseIdle() {
        std::vector<Idle> idle;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            idle.swap(m_idle);
            m_openCount -= idle.size();
        }
        m_free.notify_all();
    }

    // Closes the connections idle for longer than `idleFor`; gives how many.
    size_t CloseIdleLongerThan(std::chrono::steady_clock::duration idleFor) {
        std::vector<Idle> expired;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto oldest = std::chrono::steady_clock::now() - idleFor;
            // The idle list is kept in the order of use: the expired ones are at its front.
            auto end = m_idle.begin();
            while (end != m_idle.end() && end->since <= oldest) ++end;
            std::move(m_idle.begin(), end, std::back_inserter(expired));
            m_idle.erase(m_idle.begin(), end);
            m_openCount -= expired.size();
        }
        if (!expired.empty()) m_free.notify_all();
        return expired.size();  // closed here, outside the lock
    }

    // The connections leased, idle and waited for right now (never waits on the database).
    PoolGauges Gauges() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {.hasPool = true,
                .inUse = m_openCount - m_idle.size(),
                .idle = m_idle.size(),
                .waiting = m_waiting};
    }

private:
    struct Idle {
        std::unique_ptr<Connection> db;
        std::chrono::steady_clock::time_point since;
    };

    std::unique_ptr<Connection> Take() {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_limits.maxOpen != 0) {
                auto deadline = std::chrono::steady_clock::now() + m_limits.waitBound;
                ++m_waiting;
                bool free = m_free.wait_until(
                    lock, deadline, [this] { return !m_idle.empty() || m_openCount < m_limits.maxOpen; });
                --m_waiting;
                if (!free) {
                    throw StorageError("STORAGE: all " + std::to_string(m_limits.maxOpen) +
                                       " database connections stayed busy for " +
                                       std::to_string(m_limits.waitBound.count()) + "s");
                }
            }
            if (!m_idle.empty()) {
                std::unique_ptr<Connection> db = std::move(m_idle.back().db);
                m_idle.pop_back();
                return db;
            }
            ++m_openCount;  // the slot is taken before opening, outside the lock
        }
        try {
            return m_open();
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_openCount;
            }
            m_free.notify_one();
            throw;
        }
    }

    void GiveBack(std::unique_ptr<Connection> db) {
        std::unique_ptr<Connection> closed;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if ((!m_reusable || m_reusable(*db)) && m_idle.size() < m_limits.keepIdle) {
                m_idle.push_back({std::move(db), std::chrono::steady_clock::now()});
            } else {
                closed = std::move(db);
                --m_openCount;
            }
        }
        m_free.notify_one();
        // A connection not kept is closed here, outside the lock.
    }

    const Open m_open;
    const Reusable m_reusable;
    const Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_free;  // a connection was given back or closed
    std::vector<Idle> m_idle;        // the most recently used last
    size_t m_openCount = 0;          // leased and idle
    size_t m_waiting = 0;            // threads in Take waiting for a connection
};
