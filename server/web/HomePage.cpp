// HomePage: the tournaments' overview.
#include "server/web/HomePage.h"

#include <algorithm>
#include <unordered_map>

#include "server/common/Clock.h"
#include "server/storage/Storage.h"
#include "server/verify/CountedTable.h"
#include "server/web/PlayHere.h"
#include "server/web/WebLayout.h"
#include "server/web/WebText.h"

namespace {

// Builds the front page in one pass from stored tournaments to HTML. The handler identifies the
// visitor, lists the tournaments in a time window around now, and reads standings in one call for
// those that have started. It then sorts each tournament into running, upcoming or ended rows by
// comparing its times with the same now. The helpers turn one tournament or standing into cells
// and wrap finished rows in a headed table. Standings are reached through pointers into a local
// vector, so that vector has to stay unchanged until the rows are written.
constexpr int64_t kUpcomingSeconds = 30 * 86400;

// The id is a number and goes in as it is; the title is free text and is escaped here, so callers
// must not escape the result again.
std::string TourLink(const Tournament& tournament) {
    return "<a href=\"/tournaments/" + std::to_string(tournament.id) + "\">" + EscapeHtml(tournament.title) +
           "</a>";
}

// Players and best score, the two last cells of a row, as the tournament's table counts them.
std::string StandingCells(const Standing& standing) {
    std::string html = "<td class=\"num\">" + std::to_string(standing.players) + "</td>";
    // A tournament without a best game still needs this cell, or the row would be one short of its
    // header; a dash fills it.
    if (!standing.best) {
        html += "<td class=\"num\">–</td>";
    } else {
        // The alias sits in a small element, which the stylesheet shows as a block, so it lands
        // under the score.
        html += "<td class=\"num\">" + std::to_string(standing.best->score) + "<small>" +
                EscapeHtml(standing.best->alias) + "</small></td>";
    }
    return html;
}

// The heading and the empty text are escaped here, while head and rows are inserted as finished
// markup, so the caller must have escaped what they contain. Empty rows give the sentence instead
// of a table with a lone header.
std::string Section(std::string_view heading, std::string_view head, const std::string& rows,
                    std::string_view none) {
    std::string html = "<h2>" + EscapeHtml(heading) + "</h2>\n";
    if (rows.empty()) return html + "<p class=\"empty\">" + EscapeHtml(none) + "</p>\n";
    return html + "<table>\n<thead><tr>" + std::string(head) + "</tr></thead>\n<tbody>\n" + rows +
           "</tbody>\n</table>\n";
}

}  // namespace

HttpReply HomePage(const WebContext& context, const HttpRequest& request) {
    Visitor visitor = context.sessions.Identify(request);
    // Read once, so that listing, sorting and the relative times agree; a second reading could put
    // a tournament in two states on one page.
    int64_t now = context.clock.NowUtc();
    std::vector<Tournament> tournaments =
        context.storage.ListTournaments(now - context.options.endedDays * 86400, now + kUpcomingSeconds);

    // The standings of every tournament that shows one, read together.
    std::vector<Tournament> started;
    // Ended tournaments pass this test too, since they also show players and best score; upcoming
    // ones have no such columns.
    for (const Tournament& tournament : tournaments) {
        if (tournament.startUtc <= now) started.push_back(tournament);
    }
    std::vector<Standing> standings = context.table->Standings(started);
    std::unordered_map<int64_t, const Standing*> byId;
    // Standings come back in the order of the list passed in, so index i pairs the two vectors.
    // The map holds addresses, not copies.
    for (size_t i = 0; i < started.size(); ++i) byId[started[i].id] = &standings.at(i);
    auto standingOf = [&](const Tournament& tournament) -> const Standing& {
        // Throws for an id that was not in the started list, so call it only for a tournament
        // whose start is not after now.
        return *byId.at(tournament.id);
    };

    std::string running, upcoming, ended;
    std::vector<const Tournament*> endedOnes;
    for (const Tournament& tournament : tournaments) {
        // The end is tested first and both bounds count as reached: with start 1000 and end 2000,
        // a tournament is running from 1000 to 1999 and ended at 2000.
        if (tournament.endUtc <= now) {
            endedOnes.push_back(&tournament);
        } else if (tournament.startUtc <= now) {
            running += "<tr><td>" + TourLink(tournament) + "</td><td>" + WhenHtml(tournament.startUtc, now) +
                       "</td><td>" + WhenHtml(tournament.endUtc, now) + "</td>" +
                       StandingCells(standingOf(tournament)) + "</tr>\n";
        } else {
            upcoming += "<tr><td>" + TourLink(tournament) + "</td><td>" + WhenHtml(tournament.startUtc, now) +
                        "</td><td>" + WhenHtml(tournament.endUtc, now) + "</td></tr>\n";
        }
    }
    // The most recently ended first.
    std::stable_sort(endedOnes.begin(), endedOnes.end(),
                     [](const Tournament* a, const Tournament* b) { return a->endUtc > b->endUtc; });
    // Equal end times keep the order of the storage list, because the sort is stable. The pointers
    // lead into tournaments, which must not grow or shrink before this loop is done.
    for (const Tournament* tournament : endedOnes) {
        ended += "<tr><td>" + TourLink(*tournament) + "</td><td>" + WhenHtml(tournament->endUtc, now) +
                 "</td>" + StandingCells(standingOf(*tournament)) + "</tr>\n";
    }

    std::string html = "<h1>Tournaments</h1>\n";
    // At most one notice appears: an invitation for a visitor without an account, if sign-up is
    // open, or a reminder for an account without an alias. With sign-up closed, the first visitor
    // gets neither.
    if (!visitor.account && context.options.signupOpen) {
        html +=
            "<p class=\"facts\">Play a tournament in the game and your best game shows here. "
            "<a href=\"/signup\">Sign up</a> for an account and choose the alias the tables show.</p>\n";
    } else if (visitor.account && visitor.account->alias.empty()) {
        html +=
            NoteHtml("Your account has no alias yet, so the tables leave your games out.", NoteKind::kNote);
        html += "<p><a href=\"/account\">Choose an alias</a></p>\n";
    }
    html += PlayHereHtml(context.options, request);
    html += Section("Running now",
                    "<th>Tournament</th><th>Started</th><th>Ends</th><th class=\"num\">Players</th>"
                    "<th class=\"num\">Best</th>",
                    running, "No tournament is running.");
    html += Section("Starting soon", "<th>Tournament</th><th>Starts</th><th>Ends</th>", upcoming,
                    "No tournament is planned yet.");
    html +=
        Section("Recently ended",
                "<th>Tournament</th><th>Ended</th><th class=\"num\">Players</th><th class=\"num\">Best</th>",
                ended, "No tournament ended lately.");
    return HtmlPage(context, request, visitor, 200, "Tournaments", html);
}
