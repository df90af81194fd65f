// ServerMetrics: the server's counters and gauges, written out in Prometheus' text format.
//
// Requests are counted by command and state, and their latency in a histogram by command,
// with plain atomics: a request only adds to cells of fixed tables, so the serving threads
// never take a lock or allocate here. Commands and states are folded into fixed sets (the
// protocol's commands and states by name; web pages as "web"; other states by HTTP status
// class), so no client text becomes a label. Gauges and further counters (the database pool,
// database errors, queues) are read through functions at the moment of a scrape; they are
// added before the server starts and only read afterwards.
// Threads: CountRequest from any thread; Render from any thread (the metrics listener's).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ServerMetrics {
public:
    // The command labels; a protocol command not among the first three is "other".
    static constexpr std::array<std::string_view, 5> kCommands = {"getTourList", "getTourTable",
                                                                  "setTourGame", "web", "other"};
    // The state labels: the protocol's states, then HTTP status classes for the rest.
    static constexpr std::array<std::string_view, 15> kStates = {
        "OK",           "BAD_REQUEST",      "LOGIN_FAILED",     "USER_LOCKED", "USER_NO_ALIAS",
        "GAME_INVALID", "GAME_UNAVAILABLE", "TOUR_UNAVAILABLE", "EXPIRED",     "TOO_MANY_GAMES",
        "SERVER_ERROR", "http_2xx",         "http_3xx",         "http_4xx",    "http_5xx"};
    // Upper bounds of the latency buckets, in seconds (and +Inf).
    static constexpr std::array<double, 13> kBucketSeconds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                              0.25,  0.5,    1,     2.5,  5,     10};

    ServerMetrics() = default;
    ServerMetrics(const ServerMetrics&) = delete;
    ServerMetrics& operator=(const ServerMetrics&) = delete;

    // Counts one answered request: the reply's log command and state, its HTTP status and how
    // long it took. Lock-free.
    void CountRequest(std::string_view logCmd, std::string_view logState, int status, double seconds);
    // Counts a handler that failed with an exception (answered 500): with the SERVER_ERROR
    // replies, these are the requests the database failed. Lock-free.
    void CountHandlerFailure();

    // A value read at each scrape: `name` (a metric name) with `help`; a gauge or a counter
    // (a counter's name ends in _total). Before the server starts.
    enum class Kind { kGauge, kCounter };
    void Add(Kind kind, std::string name, std::string help, std::function<double()> read);

    // The requests counted under this command and state (for the tests and the lockout count).
    uint64_t Requests(std::string_view command, std::string_view state) const;
    // Everything, in Prometheus' text exposition format (version 0.0.4).
    std::string Render() const;

    // The label a log command and state are counted under.
    static size_t CommandIndex(std::string_view logCmd);
    static size_t StateIndex(std::string_view logState, int status);

private:
    struct Histogram {
        std::array<std::atomic<uint64_t>, kBucketSeconds.size() + 1> buckets{};  // not cumulative
        std::atomic<uint64_t> sumMicroseconds{0};
    };
    struct Read {
        Kind kind;
        std::string name;
        std::string help;
        std::function<double()> read;
    };

    std::array<std::array<std::atomic<uint64_t>, kStates.size()>, kCommands.size()> m_requests{};
    std::array<Histogram, kCommands.size()> m_latency{};
    std::atomic<uint64_t> m_handlerFailures{0};
    std::vector<Read> m_reads;
};
