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

// What the request asks for: which tournament, which page, which form.
struct TableAsk {
    int64_t tourId = 0;
    int page = 1;
    bool json = false;
};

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
    }
    return ask;
}

// The rows of one page, with the rank of the first.
struct TablePage {
    std::vector<CountedEntry> rows;
    int firstRank = 1;
    bool more = false;  // another page follows
};

TablePage ReadPage(const CountedTable& table, const Tournament& tournament, int page, int pageSize) {
    TablePage result;
    // One row beyond the page tells whether another follows.
    int64_t wanted = static_cast<int64_t>(page) * pageSize + 1;
    std::vector<CountedEntry> entries =
        table.Top(tournament, static_cast<int>(std::min<int64_t>(wanted, INT32_MAX)));
    size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(pageSize);
    result.firstRank = static_cast<int>(first) + 1;
    if (first >= entries.size()) return result;
    size_t last = std::min(entries.size(), first + static_cast<size_t>(pageSize));
    result.more = entries.size() > last;
    result.rows.assign(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(first)),
                       std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(last)));
    return result;
}

std::string Json(const Tournament& tournament, ReplayMode mode, const TablePage& page, int pageNumber,
                 int pageSize, int64_t players, int64_t games) {
    std::string json =
        "{\"id\":" + std::to_string(tournament.id) + ",\"title\":" + JsonString(tournament.title) +
        ",\"start\":" + JsonString(FormatUtcIso(tournament.startUtc)) +
        ",\"end\":" + JsonString(FormatUtcIso(tournament.endUtc)) +
        ",\"players\":" + std::to_string(players) + ",\"gamesReceived\":" + std::to_string(games) +
        ",\"page\":" + std::to_string(pageNumber) + ",\"pageSize\":" + std::to_string(pageSize) +
        ",\"morePages\":" + (page.more ? "true" : "false");
    // The replay fields appear only where a tournament takes replays.
    if (mode != ReplayMode::kOff) json += ",\"replays\":" + JsonString(ReplayModeText(mode));
    json += ",\"entries\":[";
    int rank = page.firstRank;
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
    int pageSize = context.options.tablePageSize;
    ReplayMode mode = context.table->ModeOf(*tournament);
    TablePage page = ReadPage(*context.table, *tournament, ask->page, pageSize);
    int64_t players = context.table->Players(*tournament);
    int64_t games = context.storage.CountSubmissions(tournament->id);

    if (ask->json) {
        HttpReply reply;
        reply.contentType = "application/json";
        reply.body = Json(*tournament, mode, page, ask->page, pageSize, players, games);
        return FinishReply(request, visitor, std::move(reply));
    }

    std::string base = "/tournaments/" + std::to_string(tournament->id);
    std::string html;
    html.reserve(512 + page.rows.size() * 200);
    html += "<h1>";
    AppendHtml(&html, tournament->title);
    html += "</h1>\n" + Facts(*tournament, now, players, games);
    if (page.rows.empty()) {
        html += ask->page == 1 ? "<p class=\"empty\">No games in the table yet.</p>\n"
                               : "<p class=\"empty\">The table has no rows this far down.</p>\n";
    } else {
        bool marks = mode != ReplayMode::kOff;
        html +=
            "<table class=\"scores\">\n<thead><tr><th>#</th><th>Alias</th><th class=\"num\">Score</th>"
            "<th>When</th>";
        html += marks ? "<th>Replay</th></tr></thead>\n<tbody>\n" : "</tr></thead>\n<tbody>\n";
        int rank = page.firstRank;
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
    if (ask->page > 1)
        html += "<a href=\"" + base + "?page=" + std::to_string(ask->page - 1) + "\">Higher</a>";
    if (page.more) html += "<a href=\"" + base + "?page=" + std::to_string(ask->page + 1) + "\">Lower</a>";
    html += "<a href=\"" + base + ".json" + (ask->page > 1 ? "?page=" + std::to_string(ask->page) : "") +
            "\">JSON</a></p>\n";
    html += PlayHereHtml(context.options, request) + PlayerStepsHtml();
    return HtmlPage(context, request, visitor, 200, tournament->title, html);
}
