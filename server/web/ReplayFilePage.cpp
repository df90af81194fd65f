// ReplayFilePage: reading the address, finding the entry and its verified replay.
#include "server/web/ReplayFilePage.h"

#include <optional>
#include <string_view>

#include "server/protocol/FieldParse.h"
#include "server/storage/Storage.h"
#include "server/verify/CountedTable.h"
#include "server/verify/ReplayStore.h"
#include "server/web/WebLayout.h"

namespace {

// Serves the replay of a table entry as a download and supplies the address and mark that other
// pages use to link to it. An address is split into a tournament id and a rank, the rank is looked
// up in the counted table, and the entry found there leads to the stored replay. These constants
// are used both to write and to read addresses, so a change to one moves both sides together. A
// failure at any of these steps leaves the replay empty and ends in one 404 page.
constexpr std::string_view kPrefix = "/tournaments/";
constexpr std::string_view kMiddle = "/replays/";
constexpr std::string_view kSuffix = ".qoreplay";
// Deeper entries than this are not read for a file (the table pages show them).
constexpr uint64_t kMaxRank = 1000;

// Zero stands for not set: ReadAsk returns a value only when both numbers are at least 1.
struct ReplayAsk {
    int64_t tourId = 0;
    int64_t rank = 0;
};

// Reads back what ReplayFileAddress writes: "/tournaments/12/replays/3.qoreplay" gives tournament
// 12 and rank 3.
std::optional<ReplayAsk> ReadAsk(std::string_view path) {
    if (path.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    path.remove_prefix(kPrefix.size());
    size_t middle = path.find(kMiddle);
    if (middle == std::string_view::npos) return std::nullopt;
    std::string_view rank = path.substr(middle + kMiddle.size());
    // The length is tested first, because the subtraction would wrap around on a shorter text.
    // Equal length is refused too, since it leaves no digits for the rank.
    if (rank.size() <= kSuffix.size() || rank.substr(rank.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    rank.remove_suffix(kSuffix.size());
    auto tourId = ParseUnsignedField(path.substr(0, middle), UINT32_MAX);
    // The cap also bounds the table read, which fetches as many rows as the rank, and lets the
    // rank fit an int.
    auto rankValue = ParseUnsignedField(rank, kMaxRank);
    if (!tourId || *tourId == 0 || !rankValue || *rankValue == 0) return std::nullopt;
    return ReplayAsk{static_cast<int64_t>(*tourId), static_cast<int64_t>(*rankValue)};
}

}  // namespace

const char* const kWatchNote =
    "<p class=\"facts\">A verified game was played again by this server from its replay, to the same "
    "score. Save a replay and watch it with <code>quellorbit --replay FILE</code>.</p>\n";

// The address goes into the link unescaped, so pass one from ReplayFileAddress, which consists of
// fixed text and numbers, or an empty string.
std::string VerifiedMark(bool verified, const std::string& address) {
    if (!verified) return "<span class=\"unverified\">unverified</span>";
    if (address.empty()) return "<span class=\"verified\">verified &#x2713;</span>";
    return "<a class=\"verified\" href=\"" + address + "\" download>verified &#x2713; replay</a>";
}

// A loose test that only picks the handler; ReadAsk does the exact check, and a malformed path
// gets the 404 page from there.
bool IsReplayFilePath(const std::string& path) {
    return path.find(kMiddle) != std::string::npos;
}

std::string ReplayFileAddress(int64_t tourId, int64_t rank) {
    return std::string(kPrefix) + std::to_string(tourId) + std::string(kMiddle) + std::to_string(rank) +
           std::string(kSuffix);
}

HttpReply ReplayFilePage(const WebContext& context, const HttpRequest& request) {
    Visitor visitor = context.sessions.Identify(request);
    std::optional<ReplayAsk> ask = ReadAsk(request.path);
    std::optional<Tournament> tournament;
    if (ask) tournament = context.storage.FindTournament(ask->tourId);
    std::optional<std::string> replay;
    // The replay store is a pointer that may be null, on a server that keeps no replays. A
    // tournament is found only if ask was read, so ask can be used inside.
    if (tournament && context.replays) {
        std::vector<CountedEntry> rows = context.table->Top(*tournament, static_cast<int>(ask->rank));
        // A table shorter than the rank has no such entry. For rank 3 three rows are requested and
        // the last, at index 2, is the one wanted.
        if (static_cast<size_t>(ask->rank) <= rows.size()) {
            const CountedEntry& row = rows[static_cast<size_t>(ask->rank - 1)];
            if (row.verified) {
                // The score is part of the lookup, so the replay asked for is that of the game in
                // the table, not just one by the same account.
                replay =
                    context.replays->VerifiedReplay(tournament->id, row.entry.accountId, row.entry.score);
            }
        }
    }
    if (!replay) {
        return MessagePage(context, request, visitor, 404, "No replay",
                           "This table entry has no verified replay on this server.");
    }
    HttpReply reply;
    reply.contentType = "application/octet-stream";
    reply.body = std::move(*replay);
    // Only numbers and fixed text go into the name, so it needs no escaping inside the quoted
    // header value.
    std::string file =
        "quellorbit-" + std::to_string(ask->tourId) + "-" + std::to_string(ask->rank) + ".qoreplay";
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + file + "\"");
    return FinishReply(request, visitor, std::move(reply));
}
