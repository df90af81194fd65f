// ServerMetrics: folding requests into labels, and the text format.
#include "server/http/ServerMetrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Counts requests in fixed tables of atomic counters and renders them as Prometheus text.
// CountRequest folds the free-form command and state into table indices, so client texts never
// create new labels, and adds the duration to that command's histogram. Render reads the same
// counters, derives totals from them and then calls the readers registered through Add. Relaxed
// order is enough because each counter stands alone; a rendering during traffic is therefore not
// an exact snapshot.
constexpr auto kRelaxed = std::memory_order_relaxed;

std::string Number(double value) {
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    if (std::isnan(value)) return "NaN";
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

void Header(std::string* out, std::string_view name, std::string_view help, std::string_view type) {
    out->append("# HELP ").append(name).append(" ").append(help).append("\n");
    out->append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

}  // namespace

// The indices follow the order of kCommands: the first three are matched by name, 3 takes page
// requests and 4 everything else. Reordering that table means changing these constants too.
size_t ServerMetrics::CommandIndex(std::string_view logCmd) {
    constexpr size_t kWeb = 3;
    constexpr size_t kOther = 4;
    for (size_t i = 0; i < kWeb; ++i) {
        if (logCmd == kCommands[i]) return i;
    }
    // Pages and refusals before a handler are logged as "METHOD /path".
    size_t space = logCmd.find(' ');
    // "GET /x" has its space at 3 and a slash after it, so it counts as a page. A text ending in
    // the space is no error: substr at the end gives an empty view.
    if (space != std::string_view::npos && space > 0 && logCmd.substr(space + 1, 1) == "/") return kWeb;
    return kOther;
}

// The first eleven entries of kStates are matched by name; any other state falls into one of four
// status classes placed after them.
size_t ServerMetrics::StateIndex(std::string_view logState, int status) {
    constexpr size_t kFirstClass = 11;
    for (size_t i = 0; i < kFirstClass; ++i) {
        if (logState == kStates[i]) return i;
    }
    // Status 404 gives class 4 and so index 11 + 2 = 13. Clamping keeps odd statuses inside the
    // table: 100 counts as class 2, 600 as class 5.
    int statusClass = std::clamp(status / 100, 2, 5);
    return kFirstClass + static_cast<size_t>(statusClass - 2);
}

void ServerMetrics::CountRequest(std::string_view logCmd, std::string_view logState, int status,
                                 double seconds) {
    size_t command = CommandIndex(logCmd);
    m_requests[command][StateIndex(logState, status)].fetch_add(1, kRelaxed);
    Histogram& histogram = m_latency[command];
    // Finds the first bound not below the duration, so a time equal to a bound falls in its
    // bucket, as the "le" label demands. A time above every bound gives the index one past the
    // last bound, the overflow bucket.
    size_t bucket = static_cast<size_t>(
        std::lower_bound(kBucketSeconds.begin(), kBucketSeconds.end(), seconds) - kBucketSeconds.begin());
    histogram.buckets[bucket].fetch_add(1, kRelaxed);
    // Kept as whole microseconds so that an integer atomic suffices: 0.25 s adds 250000. A
    // negative duration adds nothing.
    histogram.sumMicroseconds.fetch_add(static_cast<uint64_t>(std::max(0.0, seconds) * 1e6), kRelaxed);
}

void ServerMetrics::CountHandlerFailure() {
    m_handlerFailures.fetch_add(1, kRelaxed);
}

// The list has no lock, so readers must be added before another thread may call Render. Whatever a
// reader refers to must live as long as Render can be called.
void ServerMetrics::Add(Kind kind, std::string name, std::string help, std::function<double()> read) {
    m_reads.push_back({kind, std::move(name), std::move(help), std::move(read)});
}

uint64_t ServerMetrics::Requests(std::string_view command, std::string_view state) const {
    auto c = std::find(kCommands.begin(), kCommands.end(), command);
    auto s = std::find(kStates.begin(), kStates.end(), state);
    // An unknown label reads as 0, the same as one never counted.
    if (c == kCommands.end() || s == kStates.end()) return 0;
    return m_requests[static_cast<size_t>(c - kCommands.begin())][static_cast<size_t>(s - kStates.begin())]
        .load(kRelaxed);
}

std::string ServerMetrics::Render() const {
    std::string out;
    Header(&out, "quellorbit_requests_total", "Requests answered, by command and state.", "counter");
    uint64_t lockouts = 0;
    uint64_t serverErrors = 0;
    for (size_t c = 0; c < kCommands.size(); ++c) {
        for (size_t s = 0; s < kStates.size(); ++s) {
            uint64_t count = m_requests[c][s].load(kRelaxed);
            if (kStates[s] == "USER_LOCKED") lockouts += count;
            if (kStates[s] == "SERVER_ERROR") serverErrors += count;
            // Series still at zero are left out, after the totals above have been taken.
            if (count == 0) continue;
            out.append("quellorbit_requests_total{command=\"")
                .append(kCommands[c])
                .append("\",state=\"")
                .append(kStates[s])
                .append("\"} ")
                .append(std::to_string(count))
                .append("\n");
        }
    }
    Header(&out, "quellorbit_lockouts_total", "Log-ins answered USER_LOCKED (a name or address locked).",
           "counter");
    out.append("quellorbit_lockouts_total ").append(std::to_string(lockouts)).append("\n");

    Header(&out, "quellorbit_database_errors_total",
           "Requests the database failed (answered SERVER_ERROR, or a page whose handler failed).",
           "counter");
    out.append("quellorbit_database_errors_total ")
        .append(std::to_string(serverErrors + m_handlerFailures.load(kRelaxed)))
        .append("\n");

    Header(&out, "quellorbit_request_duration_seconds", "Time from a request's first line to its reply.",
           "histogram");
    for (size_t c = 0; c < kCommands.size(); ++c) {
        const Histogram& histogram = m_latency[c];
        std::string label = "command=\"" + std::string(kCommands[c]) + "\"";
        uint64_t cumulative = 0;
        for (size_t b = 0; b <= kBucketSeconds.size(); ++b) {
            // Buckets are stored separately but written as running sums: counts of 2, 3 and 1 come
            // out as 2, 5 and 6.
            cumulative += histogram.buckets[b].load(kRelaxed);
            std::string bound = b < kBucketSeconds.size() ? Number(kBucketSeconds[b]) : "+Inf";
            out.append("quellorbit_request_duration_seconds_bucket{")
                .append(label)
                .append(",le=\"")
                .append(bound)
                .append("\"} ")
                .append(std::to_string(cumulative))
                .append("\n");
        }
        out.append("quellorbit_request_duration_seconds_sum{")
            .append(label)
            .append("} ")
            .append(Number(static_cast<double>(histogram.sumMicroseconds.load(kRelaxed)) / 1e6))
            .append("\n");
        // The count reuses the running sum, so it equals the +Inf bucket even while requests are
        // being counted.
        out.append("quellorbit_request_duration_seconds_count{")
            .append(label)
            .append("} ")
            .append(std::to_string(cumulative))
            .append("\n");
    }
    for (const Read& read : m_reads) {
        Header(&out, read.name, read.help, read.kind == Kind::kCounter ? "counter" : "gauge");
        // The reader runs here, on the rendering thread, at each rendering.
        out.append(read.name).append(" ").append(Number(read.read())).append("\n");
    }
    return out;
}
