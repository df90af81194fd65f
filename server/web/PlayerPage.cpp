// PlayerPage: a player's results across tournaments.
#include "server/web/PlayerPage.h"

#include "server/common/Clock.h"
#include "server/common/TimeText.h"
#include "server/protocol/FieldParse.h"
#include "server/protocol/FormDecode.h"
#include "server/storage/Storage.h"
#include "server/web/WebLayout.h"
#include "server/web/WebText.h"

namespace {

constexpr std::string_view kPrefix = "/players/";
// Rows of a page: a player with years of tournaments gets them a page at a time.
constexpr int kPageSize = 100;

// Where the page starts: after the tournament of "?after=START.ID" (the Older link's), or at the
// newest; none when the query does not parse.
std::optional<std::optional<Tournament>> ReadAfter(const std::string& query) {
    std::optional<Tournament> after;
    if (query.empty()) return after;
    std::string why;
    auto fields = DecodeForm(query, &why);
    if (!fields) return std::nullopt;
    const std::string* text = fields->Find("after");
    if (!text) return after;
    size_t dot = text->find('.');
    if (dot == std::string::npos) return std::nullopt;
    auto start = ParseUnsignedField(std::string_view(*text).substr(0, dot), INT64_MAX);
    auto id = ParseUnsignedField(std::string_view(*text).substr(dot + 1), INT64_MAX);
    if (!start || !id) return std::nullopt;
    after.emplace();
    after->startUtc = static_cast<int64_t>(*start);
    after->id = static_cast<int64_t>(*id);
    return after;
}

}  // namespace

HttpReply PlayerPage(const WebContext& context, const HttpRequest& request) {
    Visitor visitor = context.sessions.Identify(request);
    std::optional<std::string> alias =
        DecodePathSegment(std::string_view(request.path).substr(kPrefix.size()));
    std::optional<Account> account;
    if (alias && !alias->empty()) account = context.storage.FindAccountByAlias(*alias);
    std::optional<std::optional<Tournament>> after = ReadAfter(request.query);
    if (!account || !after) {
        return MessagePage(context, request, visitor, 404, "No such player", "No player has this alias.");
    }
    int64_t now = context.clock.NowUtc();
    std::string html = "<h1>";
    AppendHtml(&html, account->alias);
    html += "</h1>\n<p class=\"facts\">Playing since " + EscapeHtml(FormatLocalTime(account->createdUtc)) +
            ".</p>\n";
    // One row beyond the page tells whether another follows.
    std::vector<PlayerGame> games = context.storage.PlayerGames(account->id, *after, kPageSize + 1);
    bool more = games.size() > static_cast<size_t>(kPageSize);
    if (more) games.pop_back();
    if (games.empty()) {
        html += after->has_value() ? "<p class=\"empty\">No older tournament games.</p>\n"
                                   : "<p class=\"empty\">No tournament games yet.</p>\n";
    } else {
        html +=
            "<table>\n<thead><tr><th>Tournament</th><th class=\"num\">Score</th><th>When</th></tr></thead>\n"
            "<tbody>\n";
        for (const PlayerGame& game : games) {
            const Tournament& tournament = game.tournament;
            html += "<tr><td><a href=\"/tournaments/" + std::to_string(tournament.id) + "\">" +
                    EscapeHtml(tournament.title) + "</a></td><td class=\"num\">" +
                    std::to_string(game.entry.score) + "</td><td>" +
                    WhenHtml(tournament.startUtc + game.entry.timeSeconds, now) + "</td></tr>\n";
        }
        html += "</tbody>\n</table>\n";
    }
    if (more || after->has_value()) {
        html += "<p class=\"pages\">";
        if (after->has_value()) html += "<a href=\"" + EscapeHtml(request.path) + "\">Newest</a>";
        if (more) {
            const Tournament& last = games.back().tournament;
            html += "<a href=\"" +
                    EscapeHtml(request.path + "?after=" + std::to_string(last.startUtc) + "." +
                               std::to_string(last.id)) +
                    "\">Older</a>";
        }
        html += "</p>\n";
    }
    return HtmlPage(context, request, visitor, 200, account->alias, html);
}
