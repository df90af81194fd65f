// TournamentPage: a tournament's table as HTML and as JSON.
#include "server/web/TournamentPage.h"

#include <algorithm>

#include "server/common/Clock.h"
#include "server/common/TimeText.h"
#include "server/protocol/FieldParse.h"
#include "server/protocol/FormDecode.h"
#include "server/storage/Storage.h"
#include "server/verify/CountedTable.h"
#include "server/web/PlayHere.h"
#include "server/web/ReplayFilePage.h"
#include "server/web/WebLayout.h"
#include "server/web/WebText.h"

namespace {

constexpr std::string_view kPrefix = "/tournaments/";
constexpr std::string_view kJsonSuffix = ".json";
constexpr uint64_t kMaxPage = 100000;
// Rows on a page at most, whatever the options say: what one request reads is bounded.
constexpr int kMaxPageSize = 500;
// A page asked for by its number alone is read from the top; further down, the page's links
// carry the key of the row they continue from ("?page=12&after=..."), and a page is read along
// the ranking index from there, whatever its depth.
constexpr int64_t kMaxRowsByNumber = 1000;

// What the request asks for: which tournament, which page, which form; and, from a page's
// links, the row the page continues after or ends before.
struct TableAsk {
    int64_t tourId = 0;
    int page = 1;
    bool json = false;
    std::optional<TableKey> after;
    std::optional<TableKey> before;
};

// "score.time.received.submission", as KeyText writes it.
std::optional<TableKey> ReadKey(std::string_view text) {
    uint64_t parts[4] = {};
    for (int i = 0; i < 4; ++i) {
        size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        auto part = ParseUnsignedField(text.substr(0, dot), INT64_MAX);
        if (!part) return std::nullopt;
        parts[i] = *part;
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    return TableKey{static_cast<int64_t>(parts[0]), static_cast<int64_t>(parts[1]),
                    static_cast<int64_t>(parts[2]), static_cast<int64_t>(parts[3])};
}

std::string KeyText(const TableKey& key) {
    return std::to_string(key.score) + "." + std::to_string(key.timeSeconds) + "." +
           std::to_string(key.receivedUtc) + "." + std::to_string(key.submissionId);
}

std::optional<TableAsk> ReadAsk(const HttpRequest& request) {
    TableAsk ask;
    std::string_view rest = std::string_view(request.path).substr(kPrefix.size());
    if (rest.size() > kJsonSuffix.size() && rest.substr(rest.size() - kJsonSuffix.size()) == kJsonSuffix) {
        ask.json = true;
        rest.remove_suffix(kJsonSuffix.size());
    }
    auto id = ParseUnsignedField(rest, UINT32_MAX);
    if (!id || *id == 0) return std::nullopt;
    ask.tourId = static_cast<int64_t>(*id);
    if (!request.query.empty()) {
        std::string why;
        auto fields = DecodeForm(request.query, &why);
        if (!fields) return std::nullopt;
        if (const std::string* page = fields->Find("page")) {
            auto number = ParseUnsignedField(*page, kMaxPage);
            if (!number || *number == 0) return std::nullopt;
            ask.page = static_cast<int>(*number);
        }
        for (auto [name, key] : {std::pair{"after", &ask.after}, std::pair{"before", &ask.before}}) {
            const std::string* text = fields->Find(name);
            if (!text) continue;
            *key = ReadKey(*text);
            if (!*key) return std::nullopt;
        }
        // A key names the row next to another page: never the first page's, never both sides.
        if ((ask.after || ask.before) && (ask.page == 1 || (ask.after && ask.before))) return std::nullopt;
    }
    return ask;
}

// The rows of one page, with its number and the rank of the first.
struct TablePage {
    std::vector<CountedEntry> rows;
    int page = 1;
    int64_t firstRank = 1;
    bool more = false;  // another page follows
};

// The page by its number, read from the top (at most kMaxRowsByNumber rows before it).
TablePage ReadNumberedPage(const CountedTable& table, const Tournament& tournament, int page, int pageSize) {
    TablePage result;
    result.page = page;
    // One row beyond the page tells whether another follows.
    int64_t wanted = static_cast<int64_t>(page) * pageSize + 1;
    std::vector<CountedEntry> entries = table.Top(tournament, static_cast<int>(wanted));
    size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(pageSize);
    result.firstRank = static_cast<int64_t>(first) + 1;
    if (first >= entries.size()) return result;
    size_t last = std::min(entries.size(), first + static_cast<size_t>(pageSize));
    result.more = entries.size() > last;
    result.rows.assign(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(first)),
                       std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(last)));
    return result;
}

// The page the request asks for; none when it asks by number alone for a page too far down.
// The ranks of a page read from a key follow from its number, as the link that led here gave
// it; a page above that finds fewer rows than a page (the table changed) is the first page.
std::optional<TablePage> ReadPage(const CountedTable& table, const Tournament& tournament,
                                  const TableAsk& ask, int pageSize) {
    if (!ask.after && !ask.before) {
        if (static_cast<int64_t>(ask.page - 1) * pageSize >= kMaxRowsByNumber) return std::nullopt;
        return ReadNumberedPage(table, tournament, ask.page, pageSize);
    }
    TablePage result;
    result.page = ask.page;
    result.firstRank = static_cast<int64_t>(ask.page - 1) * pageSize + 1;
    if (ask.after) {
        result.rows = table.TopAfter(tournament, *ask.after, pageSize + 1);
        result.more = result.rows.size() > static_cast<size_t>(pageSize);
        if (result.more) result.rows.pop_back();
        return result;
    }
    result.rows = table.TopBefore(tournament, *ask.before, pageSize);
    if (result.rows.size() < static_cast<size_t>(pageSize))
        return ReadNumberedPage(table, tournament, 1, pageSize);
    result.more = true;  // the row of the key follows
    return result;
}

// The query of a link to the page after or before this one (empty: the first page).
std::string NextQuery(const TablePage& page) {
    return "?page=" + std::to_string(page.page + 1) + "&after=" + KeyText(KeyOf(page.rows.back().entry));
}

std::string PreviousQuery(const TablePage& page) {
    if (page.page <= 2) return "?page=1";
    return "?page=" + std::to_string(page.page - 1) + "&before=" + KeyText(KeyOf(page.rows.front().entry));
}

// The query that asks for this page again.
std::string OwnQuery(const TableAsk& ask, const TablePage& page) {
    if (page.page == 1) return "";
    std::string query = "?page=" + std::to_string(page.page);
    if (ask.after) query += "&after=" + KeyText(*ask.after);
    if (ask.before) query += "&before=" + KeyText(*ask.before);
    return query;
}

std::string Json(const Tournament& tournament, ReplayMode mode, const TablePage& page, int pageSize,
                 int64_t players, int64_t games) {
    std::string json =
        "{\"id\":" + std::to_string(tournament.id) + ",\"title\":" + JsonString(tournament.title) +
        ",\"start\":" + JsonString(FormatUtcIso(tournament.startUtc)) +
        ",\"end\":" + JsonString(FormatUtcIso(tournament.endUtc)) +
        ",\"players\":" + std::to_string(players) + ",\"gamesReceived\":" + std::to_string(games) +
        ",\"page\":" + std::to_string(page.page) + ",\"pageSize\":" + std::to_string(pageSize) +
        ",\"morePages\":" + (page.more ? "true" : "false");
    if (page.more) {
        json += ",\"nextPage\":" +
                JsonString("/tournaments/" + std::to_string(tournament.id) + ".json" + NextQuery(page));
    }
    // The replay fields appear only where a tournament takes replays.
    if (mode != ReplayMode::kOff) json += ",\"replays\":" + JsonString(ReplayModeText(mode));
    json += ",\"entries\":[";
    int64_t rank = page.firstRank;
    for (const CountedEntry& row : page.rows) {
        const TableEntry& entry = row.entry;
        if (rank != page.firstRank) json += ',';
        json += "{\"rank\":" + std::to_string(rank) + ",\"alias\":" + JsonString(entry.alias) +
                ",\"score\":" + std::to_string(entry.score) +
                ",\"played\":" + JsonString(FormatUtcIso(tournament.startUtc + entry.timeSeconds)) +
                ",\"received\":" + JsonString(FormatUtcIso(entry.receivedUtc));
        if (mode != ReplayMode::kOff) {
            json += std::string(",\"verified\":") + (row.verified ? "true" : "false");
            if (row.verified) json += ",\"replay\":" + JsonString(ReplayFileAddress(tournament.id, rank));
        }
        json += "}";
        ++rank;
    }
    json += "]}\n";
    return json;
}

std::string Facts(const Tournament& tournament, int64_t now, int64_t players, int64_t games) {
    std::string html = "<p class=\"facts\">";
    if (now < tournament.startUtc) {
        html += "Starts " + EscapeHtml(FormatAgo(tournament.startUtc, now));
    } else if (now < tournament.endUtc) {
        html += "Running, ends " + EscapeHtml(FormatAgo(tournament.endUtc, now));
    } else {
        html += "Ended " + EscapeHtml(FormatAgo(tournament.endUtc, now));
    }
    html += ". From " + EscapeHtml(FormatLocalTime(tournament.startUtc)) + " to " +
            EscapeHtml(FormatLocalTime(tournament.endUtc)) + ".</p>\n<p class=\"facts\">" +
            std::to_string(games) + (games == 1 ? " game" : " games") + " received, " +
            std::to_string(players) + (players == 1 ? " player" : " players") + ".</p>\n";
    return html;
}

}  // namespace

HttpReply TournamentPage(const WebContext& context, const HttpRequest& request) {
    if (IsReplayFilePath(request.path)) return ReplayFilePage(context, request);
    Visitor visitor = context.sessions.Identify(request);
    std::optional<TableAsk> ask = ReadAsk(request);
    std::optional<Tournament> tournament;
    if (ask) tournament = context.storage.FindTournament(ask->tourId);
    if (!tournament) {
        if (ask && ask->json) {
            HttpReply reply = HttpReply::Text(404, "{\"error\":\"no such tournament\"}\n");
            reply.contentType = "application/json";
            return FinishReply(request, visitor, std::move(reply));
        }
        return MessagePage(context, request, visitor, 404, "No such tournament",
                           "This server has no tournament at this address.");
    }
    int64_t now = context.clock.NowUtc();
    int pageSize = std::clamp(context.options.tablePageSize, 1, kMaxPageSize);
    ReplayMode mode = context.table->ModeOf(*tournament);
    std::optional<TablePage> read = ReadPage(*context.table, *tournament, *ask, pageSize);
    if (!read) {
        if (ask->json) {
            HttpReply reply = HttpReply::Text(
                404,
                "{\"error\":\"a page this far down is reached through nextPage, from the first page\"}\n");
            reply.contentType = "application/json";
            return FinishReply(request, visitor, std::move(reply));
        }
        return MessagePage(context, request, visitor, 404, "Page too far down",
                           "A page this far down the table is reached through the Lower links, from the "
                           "first page.");
    }
    const TablePage& page = *read;
    int64_t players = context.table->Players(*tournament);
    int64_t games = context.storage.CountSubmissions(tournament->id);

    if (ask->json) {
        HttpReply reply;
        reply.contentType = "application/json";
        reply.body = Json(*tournament, mode, page, pageSize, players, games);
        return FinishReply(request, visitor, std::move(reply));
    }

    std::string base = "/tournaments/" + std::to_string(tournament->id);
    std::string html;
    html.reserve(512 + page.rows.size() * 200);
    html += "<h1>";
    AppendHtml(&html, tournament->title);
    html += "</h1>\n" + Facts(*tournament, now, players, games);
    if (page.rows.empty()) {
        html += page.page == 1 ? "<p class=\"empty\">No games in the table yet.</p>\n"
                               : "<p class=\"empty\">The table has no rows this far down.</p>\n";
    } else {
        bool marks = mode != ReplayMode::kOff;
        html +=
            "<table class=\"scores\">\n<thead><tr><th>#</th><th>Alias</th><th class=\"num\">Score</th>"
            "<th>When</th>";
        html += marks ? "<th>Replay</th></tr></thead>\n<tbody>\n" : "</tr></thead>\n<tbody>\n";
        int64_t rank = page.firstRank;
        for (const CountedEntry& row : page.rows) {
            const TableEntry& entry = row.entry;
            html += "<tr><td class=\"rank\">" + std::to_string(rank) + "</td><td>" + PlayerLink(entry.alias) +
                    "</td><td class=\"num\">" + std::to_string(entry.score) + "</td><td>" +
                    WhenHtml(tournament->startUtc + entry.timeSeconds, now) + "</td>";
            if (marks)
                html +=
                    "<td>" + VerifiedMark(row.verified, ReplayFileAddress(tournament->id, rank)) + "</td>";
            html += "</tr>\n";
            ++rank;
        }
        html += "</tbody>\n</table>\n";
        if (marks) html += kWatchNote;
    }
    html += "<p class=\"pages\">";
    // A page found empty has no row to continue from: the way up is the first page.
    auto link = [&](const std::string& query, const char* text) {
        html += "<a href=\"" + EscapeHtml(base + query) + "\">" + text + "</a>";
    };
    if (page.page > 1) link(page.rows.empty() ? "?page=1" : PreviousQuery(page), "Higher");
    if (page.more) link(NextQuery(page), "Lower");
    link(".json" + OwnQuery(*ask, page), "JSON");
    html += "</p>\n";
    html += PlayHereHtml(context.options, request) + PlayerStepsHtml();
    return HtmlPage(context, request, visitor, 200, tournament->title, html);
}
