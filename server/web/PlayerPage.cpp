// PlayerPage: a player's results across tournaments.
#include "server/web/PlayerPage.h"

#include "server/common/Clock.h"
#include "server/common/TimeText.h"
#include "server/protocol/FieldParse.h"
#include "server/protocol/FormDecode.h"
#include "server/storage/Storage.h"
#include "server/verify/CountedTable.h"
#include "server/web/ReplayFilePage.h"
#include "server/web/WebLayout.h"
#include "server/web/WebText.h"

namespace {

// Shows one player's games, a page at a time. The handler decodes the alias from the path, finds
// its account, and reads the query for the tournament to continue after. The counted table then
// supplies that page's games and, if there are more, the tournament for the Older link. Where
// tournaments take replays, each verified game's rank is looked up so that its mark can link to
// the replay file. A bad address and a bad query end in the same 404 page.
constexpr std::string_view kPrefix = "/players/";
// How deep a player's entry is looked for to link its replay.
constexpr int kMaxLinkedRank = 1000;

// The entry's rank in its table (for its replay's address); 0 when deeper than looked for.
int64_t RankOf(const WebContext& context, const Tournament& tournament, const CountedEntry& row) {
    // The replay page serves verified entries only, so an unverified row needs no rank and the
    // table read is saved.
    if (!row.verified) return 0;
    // The depth must not exceed the highest rank the replay page accepts, also 1000, or links
    // would lead to its 404 page.
    std::vector<CountedEntry> rows = context.table->Top(tournament, kMaxLinkedRank);
    for (size_t i = 0; i < rows.size(); ++i) {
        // An account is matched rather than a score, since scores can tie. Ranks count from 1, so
        // a match at index 2 gives rank 3.
        if (rows[i].entry.accountId == row.entry.accountId) return static_cast<int64_t>(i) + 1;
    }
    return 0;
}

// Rows of a page: a player with years of tournaments gets them a page at a time.
constexpr int kPageSize = 100;

// Where the page starts: after the tournament of "?after=START.ID" (the Older link's), or at the
// newest; none when the query does not parse.
std::optional<std::optional<Tournament>> ReadAfter(const std::string& query) {
    // Two levels of optional keep two cases apart: an empty outer value is a query that cannot be
    // read, an empty inner one means start at the newest.
    std::optional<Tournament> after;
    if (query.empty()) return after;
    std::string why;
    auto fields = DecodeForm(query, &why);
    if (!fields) return std::nullopt;
    const std::string* text = fields->Find("after");
    if (!text) return after;
    size_t dot = text->find('.');
    if (dot == std::string::npos) return std::nullopt;
    // The cap at INT64_MAX makes the casts to signed values below exact. "5000.42" gives start
    // 5000 and id 42.
    auto start = ParseUnsignedField(std::string_view(*text).substr(0, dot), INT64_MAX);
    auto id = ParseUnsignedField(std::string_view(*text).substr(dot + 1), INT64_MAX);
    if (!start || !id) return std::nullopt;
    // Only the start and id are filled in. This is a position in the list, not a stored
    // tournament, so its title and other fields must not be shown.
    after.emplace();
    after->startUtc = static_cast<int64_t>(*start);
    after->id = static_cast<int64_t>(*id);
    return after;
}

}  // namespace

HttpReply PlayerPage(const WebContext& context, const HttpRequest& request) {
    Visitor visitor = context.sessions.Identify(request);
    // Relies on the router having matched the prefix: substr throws when the path is shorter than
    // it.
    std::optional<std::string> alias =
        DecodePathSegment(std::string_view(request.path).substr(kPrefix.size()));
    std::optional<Account> account;
    // An account may have an empty alias until its owner chooses one, so an empty name is never
    // looked up.
    if (alias && !alias->empty()) account = context.storage.FindAccountByAlias(*alias);
    std::optional<std::optional<Tournament>> after = ReadAfter(request.query);
    if (!account || !after) {
        return MessagePage(context, request, visitor, 404, "No such player", "No player has this alias.");
    }
    int64_t now = context.clock.NowUtc();
    std::string html = "<h1>";
    // The stored alias is shown, not the text from the address.
    AppendHtml(&html, account->alias);
    html += "</h1>\n<p class=\"facts\">Playing since " + EscapeHtml(FormatLocalTime(account->createdUtc)) +
            ".</p>\n";
    CountedTable::AccountPage page = context.table->OfAccount(account->id, *after, kPageSize);
    const auto& games = page.games;
    bool marks = false;
    // One tournament that takes replays is enough to give the whole table a Replay column; the
    // loop settles this before the header is written.
    for (const auto& [tournament, row] : games)
        marks = marks || context.table->ModeOf(tournament) != ReplayMode::kOff;
    if (games.empty()) {
        html += after->has_value() ? "<p class=\"empty\">No older tournament games.</p>\n"
                                   : "<p class=\"empty\">No tournament games yet.</p>\n";
    } else {
        html += "<table>\n<thead><tr><th>Tournament</th><th class=\"num\">Score</th><th>When</th>";
        html += marks ? "<th>Replay</th></tr></thead>\n<tbody>\n" : "</tr></thead>\n<tbody>\n";
        // A game's time is kept as seconds from its tournament's start, so the start is added to
        // get the moment shown.
        for (const auto& [tournament, row] : games) {
            html += "<tr><td><a href=\"/tournaments/" + std::to_string(tournament.id) + "\">" +
                    EscapeHtml(tournament.title) + "</a></td><td class=\"num\">" +
                    std::to_string(row.entry.score) + "</td><td>" +
                    WhenHtml(tournament.startUtc + row.entry.timeSeconds, now) + "</td>";
            if (marks) {
                // The cell is written even for a tournament without replays, where it stays empty,
                // so that the row matches the header.
                html += "<td>";
                if (context.table->ModeOf(tournament) != ReplayMode::kOff) {
                    // Rank 0 becomes an empty address, for which VerifiedMark writes the mark
                    // without a link.
                    int64_t rank = RankOf(context, tournament, row);
                    html +=
                        VerifiedMark(row.verified, rank > 0 ? ReplayFileAddress(tournament.id, rank) : "");
                }
                html += "</td>";
            }
            html += "</tr>\n";
        }
        html += "</tbody>\n</table>\n";
        if (marks) html += kWatchNote;
    }
    if (page.older || after->has_value()) {
        html += "<p class=\"pages\">";
        // The path without its query is the first page, so this link drops the position.
        if (after->has_value()) html += "<a href=\"" + EscapeHtml(request.path) + "\">Newest</a>";
        if (page.older) {
            const Tournament& last = *page.older;
            html += "<a href=\"" +
                    EscapeHtml(request.path + "?after=" + std::to_string(last.startUtc) + "." +
                               std::to_string(last.id)) +
                    "\">Older</a>";
        }
        html += "</p>\n";
    }
    return HtmlPage(context, request, visitor, 200, account->alias, html);
}
