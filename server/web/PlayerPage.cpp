// PlayerPage: a player's results across tournaments.
#include "server/web/PlayerPage.h"

#include "server/common/Clock.h"
#include "server/common/TimeText.h"
#include "server/storage/Storage.h"
#include "server/web/WebLayout.h"
#include "server/web/WebText.h"

namespace {

constexpr std::string_view kPrefix = "/players/";

}  // namespace

HttpReply PlayerPage(const WebContext& context, const HttpRequest& request) {
    Visitor visitor = context.sessions.Identify(request);
    std::optional<std::string> alias =
        DecodePathSegment(std::string_view(request.path).substr(kPrefix.size()));
    std::optional<Account> account;
    if (alias && !alias->empty()) account = context.storage.FindAccountByAlias(*alias);
    if (!account) {
        return MessagePage(context, request, visitor, 404, "No such player", "No player has this alias.");
    }
    int64_t now = context.clock.NowUtc();
    std::string html = "<h1>";
    AppendHtml(&html, account->alias);
    html += "</h1>\n<p class=\"facts\">Playing since " + EscapeHtml(FormatLocalTime(account->createdUtc)) +
            ".</p>\n";
    auto games = context.storage.GamesOfAccount(account->id);
    if (games.empty()) {
        html += "<p class=\"empty\">No tournament games yet.</p>\n";
    } else {
        html +=
            "<table>\n<thead><tr><th>Tournament</th><th class=\"num\">Score</th><th>When</th></tr></thead>\n"
            "<tbody>\n";
        for (const auto& [tourId, entry] : games) {
            std::optional<Tournament> tournament = context.storage.FindTournament(tourId);
            if (!tournament) continue;
            html += "<tr><td><a href=\"/tournaments/" + std::to_string(tourId) + "\">" +
                    EscapeHtml(tournament->title) + "</a></td><td class=\"num\">" +
                    std::to_string(entry.score) + "</td><td>" +
                    WhenHtml(tournament->startUtc + entry.timeSeconds, now) + "</td></tr>\n";
        }
        html += "</tbody>\n</table>\n";
    }
    return HtmlPage(context, request, visitor, 200, account->alias, html);
}
