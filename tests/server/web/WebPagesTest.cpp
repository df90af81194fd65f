// The read-only pages over real HTTP: the overview, a tournament's table and its JSON twin, a
// player's page, the stylesheet; the headers every reply carries; escaping of titles and
// aliases; unknown and malformed addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/common/TimeText.h"
#include "tests/server/web/WebFixture.h"

namespace {

// The address of the link whose end (and text) is `end`, as a browser reads it (&amp; as &).
std::string LinkBefore(const std::string& html, const std::string& end) {
    // The `end` text passed in starts with the quote that closes the attribute, as in
    // `">Lower</a>`, so everything between the nearest `href="` before it and that quote is the
    // address. Only the first match of `end` in the page counts. Callers take an empty result to
    // mean that the page has no such link.
    size_t stop = html.find(end);
    // Without the npos check, `rfind` would search back from the end of the page and return its
    // last link whenever `end` is missing.
    size_t start = stop == std::string::npos ? stop : html.rfind("href=\"", stop);
    if (start == std::string::npos) return "";
    std::string href = html.substr(start + 6, stop - start - 6);
    // The search resumes one past the replaced `&`, so each entity is decoded once: `&amp;amp;`
    // becomes `&amp;`, not `&`.
    for (size_t at = href.find("&amp;"); at != std::string::npos; at = href.find("&amp;", at + 1))
        href.replace(at, 5, "&");
    return href;
}

// A table page up to its links (the link to the page's JSON names the page as it was asked for).
std::string RowsOf(const std::string& html) {
    // Two replies with the same rows can differ in their links, since one was asked for by key and
    // the other by number. Cutting at the links paragraph lets the tests compare the rest exactly.
    // A page without that paragraph is returned whole, because `substr` accepts npos as a length.
    std::string main = MainOf(html);
    return main.substr(0, main.find("<p class=\"pages\">"));
}

// The "nextPage" address of a table's JSON; empty when there is none.
std::string NextPageOf(const std::string& json) {
    // A plain text search, not a JSON parse: the value runs to the next quote and nothing in it is
    // unescaped. A missing field and an empty value both give an empty string.
    const std::string field = "\"nextPage\":\"";
    size_t start = json.find(field);
    if (start == std::string::npos) return "";
    start += field.size();
    return json.substr(start, json.find('"', start) - start);
}

class WebPagesTest : public WebFixture {
protected:
    // Two rows a page let a handful of players fill several pages. The tests' row and page
    // arithmetic depends on this number: rank 3 opens page 2, and five players need three pages.
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.web.tablePageSize = 2;
        return options;
    }
};

TEST_P(WebPagesTest, EveryReplyOfTheSiteCarriesTheSecurityHeaders) {
    // The second argument is the start in seconds relative to `kTestEpoch` and the third is the
    // length in seconds, so this tournament began an hour ago and runs for a day.
    int64_t tour = harness->AddTournament("Cup", -3600, 86400);
    harness->AddUser("bob", "bob-password", "Bob");
    std::string id = std::to_string(tour);
    // The list mixes pages that exist with an unknown tournament and an unknown player, since
    // error replies must carry the headers too.
    for (const std::string& path : std::vector<std::string>{
             "/", "/style.css", "/tournaments/" + id, "/tournaments/" + id + ".json", "/players/Bob",
             "/signup", "/account", "/tournaments/999", "/players/Nobody"}) {
        WebReply reply = web->Get(path);
        // The paths answer with different statuses, so this loop only rules out 0 and leaves the
        // exact codes to the other tests.
        EXPECT_NE(reply.status, 0) << path;
        // No page may be framed (by the CSP, and by X-Frame-Options for older browsers).
        EXPECT_EQ(reply.Header("content-security-policy"), "default-src 'self'; frame-ancestors 'none'")
            << path;
        EXPECT_EQ(reply.Header("x-frame-options"), "DENY") << path;
        EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff") << path;
        EXPECT_EQ(reply.Header("referrer-policy"), "same-origin") << path;
    }
    EXPECT_EQ(web->Get("/style.css").Header("content-type"), "text/css; charset=utf-8");
    EXPECT_EQ(web->Get("/tournaments/" + id + ".json").Header("content-type"), "application/json");
    WebReply home = web->Get("/");
    EXPECT_EQ(home.Header("content-type"), "text/html; charset=utf-8");
    // No script anywhere, and the only stylesheet is the site's own.
    EXPECT_EQ(home.body.find("<script"), std::string::npos);
    EXPECT_NE(home.body.find("<link rel=\"stylesheet\" href=\"/style.css\">"), std::string::npos);
    EXPECT_NE(home.body.find("name=\"viewport\""), std::string::npos);
}

TEST_P(WebPagesTest, TheOverviewShowsRunningUpcomingAndRecentlyEndedTournaments) {
    int64_t running = harness->AddTournament("Cup & Co", -3600, 7 * 86400);
    harness->AddTournament("Next week", 2 * 86400, 86400);
    // Started eight days ago and lasted one, so it ended seven days ago and still counts as
    // recent; the one below ended 399 days ago and must not be listed.
    int64_t ended = harness->AddTournament("Last week", -8 * 86400, 86400);
    harness->AddTournament("Long ago", -400 * 86400, 86400);
    harness->AddUser("bob", "bob-password", "Bob");
    harness->AddUser("ann", "ann-password", "Ann");
    // The last argument is how many seconds after the tournament's start the game was played, not
    // how long ago.
    ASSERT_EQ(SendGame("bob", "bob-password", running, 5000, 60), "STATE=OK%KEPT=1%");
    ASSERT_EQ(SendGame("ann", "ann-password", running, 7000, 90), "STATE=OK%KEPT=1%");

    std::string main = MainOf(web->Get("/").body);
    // The positions of the three headings mark out the sections, so where a link falls between
    // them tells which section lists it.
    size_t runningAt = main.find("Running now"), upcomingAt = main.find("Starting soon"),
           endedAt = main.find("Recently ended");
    ASSERT_LT(runningAt, upcomingAt);
    ASSERT_LT(upcomingAt, endedAt);
    // The title escaped, with its players and its best score (and who made it).
    size_t cup = main.find("<a href=\"/tournaments/" + std::to_string(running) + "\">Cup &amp; Co</a>");
    EXPECT_GT(cup, runningAt);
    // A link that is missing altogether fails here, because npos is the largest `size_t`.
    EXPECT_LT(cup, upcomingAt);
    // Searching from `cup` onwards keeps cells that stand before this tournament's link from
    // matching. The row shows Ann's 7000, the higher of the two scores.
    EXPECT_NE(main.find("<td class=\"num\">2</td><td class=\"num\">7000<small>Ann</small>", cup),
              std::string::npos);
    size_t next = main.find("Next week");
    EXPECT_GT(next, upcomingAt);
    EXPECT_LT(next, endedAt);
    EXPECT_NE(main.find("in 2 d"), std::string::npos);
    EXPECT_GT(main.find("/tournaments/" + std::to_string(ended) + "\">Last week"), endedAt);
    EXPECT_EQ(main.find("Long ago"), std::string::npos);
    EXPECT_EQ(main.find("Cup & Co"), std::string::npos);  // never unescaped
}

TEST_P(WebPagesTest, TheTableShowsRankAliasScoreAndWhenAndTheGamesReceived) {
    int64_t tour = harness->AddTournament("Cup & Co", -3 * 3600, 7 * 86400);
    harness->AddUser("bob", "bob-password", "Bob <b>");
    harness->AddUser("ann", "ann-password", "Ann & Al");
    harness->AddUser("cat", "cat-password", "Cat");
    harness->AddUser("nil", "nil-password", "");  // no alias: left out of the table
    ASSERT_EQ(SendGame("bob", "bob-password", tour, 5000, 3600), "STATE=OK%KEPT=1%");
    ASSERT_EQ(SendGame("ann", "ann-password", tour, 9000, 2 * 3600), "STATE=OK%KEPT=1%");
    // Ann's 100 does not beat her 9000, so it is received but not kept: her row stays as it was
    // while the count of games still goes up.
    ASSERT_EQ(SendGame("ann", "ann-password", tour, 100, 2 * 3600), "STATE=OK%KEPT=0%");
    ASSERT_EQ(SendGame("cat", "cat-password", tour, 3000, 600), "STATE=OK%KEPT=1%");
    // At 99999 this game would lead the table if it were let in. `rfind` with position 0 tests for
    // a prefix, so the rest of the reply is left open.
    ASSERT_EQ(SendGame("nil", "nil-password", tour, 99999, 600).rfind("STATE=USER_NO_ALIAS%", 0), 0u);

    std::string id = std::to_string(tour);
    WebReply page = web->Get("/tournaments/" + id);
    ASSERT_EQ(page.status, 200);
    std::string main = MainOf(page.body);
    EXPECT_NE(main.find("<h1>Cup &amp; Co</h1>"), std::string::npos);
    // Five games are Bob's one, Ann's two, Cat's one and the refused one; the three players are
    // those with a row in the table.
    EXPECT_NE(main.find("5 games received, 3 players."), std::string::npos);  // refused ones count
    EXPECT_NE(main.find(FormatLocalTime(kTestEpoch - 3 * 3600)), std::string::npos);
    EXPECT_NE(main.find(FormatLocalTime(kTestEpoch - 3 * 3600 + 7 * 86400)), std::string::npos);
    // Page 1 of 2 rows: Ann (played an hour ago), Bob.
    size_t ann = main.find(
        "<td class=\"rank\">1</td><td><a href=\"/players/Ann%20%26%20Al\">Ann &amp; Al</a></td>"
        "<td class=\"num\">9000</td><td><time datetime=\"" +
        FormatUtcIso(kTestEpoch - 3600) + "\">1 h ago");
    // The alias is encoded twice over in different ways: percent-encoded in the address,
    // HTML-escaped in the text.
    size_t bob =
        main.find("<td class=\"rank\">2</td><td><a href=\"/players/Bob%20%3Cb%3E\">Bob &lt;b&gt;</a></td>");
    EXPECT_NE(ann, std::string::npos) << main;
    EXPECT_LT(ann, bob);
    EXPECT_EQ(main.find("Cat"), std::string::npos);
    // The next page's link carries the last row's key (score, time, arrival, game).
    std::string lower = LinkBefore(main, "\">Lower</a>");
    // Bob's row is the last on the page, so the key opens with his score, 5000. Following the key
    // must give the same rows as asking for page 2 by number.
    EXPECT_EQ(lower.rfind("/tournaments/" + id + "?page=2&after=5000.", 0), 0u) << lower;
    EXPECT_EQ(RowsOf(web->Get(lower).body), RowsOf(web->Get("/tournaments/" + id + "?page=2").body));

    std::string second = MainOf(web->Get("/tournaments/" + id + "?page=2").body);
    // Ranks run on across pages: two rows come before this one, so Cat is third.
    EXPECT_NE(second.find("<td class=\"rank\">3</td><td><a href=\"/players/Cat\">Cat</a>"),
              std::string::npos);
    EXPECT_EQ(second.find("Lower</a>"), std::string::npos);
    EXPECT_NE(second.find("?page=1\">Higher</a>"), std::string::npos);
    // A page past the last row but within the depth limit gives a message instead of rows.
    EXPECT_NE(MainOf(web->Get("/tournaments/" + id + "?page=9").body).find("no rows this far down"),
              std::string::npos);

    WebReply json = web->Get("/tournaments/" + id + ".json");
    ASSERT_EQ(json.status, 200);
    // The whole body is compared, so field order and the closing newline count. Titles and aliases
    // stand here without HTML escaping. Ann played two hours after a start three hours ago, hence
    // `kTestEpoch - 3600`; Bob played one hour after it, hence two hours before the epoch. The
    // `nextPage` value is copied from the reply itself, and its form is checked separately below.
    EXPECT_EQ(json.body,
              "{\"id\":" + id + ",\"title\":\"Cup & Co\",\"start\":\"" + FormatUtcIso(kTestEpoch - 3 * 3600) +
                  "\",\"end\":\"" + FormatUtcIso(kTestEpoch - 3 * 3600 + 7 * 86400) +
                  "\",\"players\":3,\"gamesReceived\":5,\"page\":1,\"pageSize\":2,\"morePages\":true,"
                  "\"nextPage\":\"" +
                  NextPageOf(json.body) +
                  "\","
                  "\"entries\":[{\"rank\":1,\"alias\":\"Ann & Al\",\"score\":9000,\"played\":\"" +
                  FormatUtcIso(kTestEpoch - 3600) + "\",\"received\":\"" + FormatUtcIso(kTestEpoch) +
                  "\"},{\"rank\":2,\"alias\":\"Bob <b>\",\"score\":5000,\"played\":\"" +
                  FormatUtcIso(kTestEpoch - 2 * 3600) + "\",\"received\":\"" + FormatUtcIso(kTestEpoch) +
                  "\"}]}\n");
    EXPECT_EQ(NextPageOf(json.body).rfind("/tournaments/" + id + ".json?page=2&after=5000.", 0), 0u);
    std::string next = web->Get(NextPageOf(json.body)).body;
    EXPECT_NE(next.find("\"rank\":3,\"alias\":\"Cat\""), std::string::npos) << next;
    // The last page offers no next address, which is how a reader of the JSON knows to stop.
    EXPECT_EQ(NextPageOf(next), "");
    EXPECT_NE(web->Get("/tournaments/" + id + ".json?page=2").body.find("\"rank\":3,\"alias\":\"Cat\""),
              std::string::npos);
}

// Down and up a table by its links, which carry the rows' keys: the same pages and ranks as by
// number. A page asked for by number alone is read only near the top; a key that does not parse
// is not found.
TEST_P(WebPagesTest, TheLinksWalkTheTableByKeyAndPagesByNumberStayNearTheTop) {
    int64_t tour = harness->AddTournament("Cup", -3600, 86400);
    for (int i = 0; i < 5; ++i) {
        Account account;
        account.name = "p" + std::to_string(i);
        account.alias = "P" + std::to_string(i);
        account.passwordHash = "$argon2id$fake";
        // The call fills in `account.id`, which the submission below needs, so the account has to
        // be created first.
        harness->Db().CreateAccount(account, &account.id);
        Submission game;
        game.tourId = tour;
        game.accountId = account.id;
        game.accountName = account.name;
        // Integer division gives the scores 100, 100, 90, 90 and 80 for P0 to P4, so P4 stands
        // alone on the third page.
        game.score = 100 - (i / 2) * 10;  // ties of two, told apart by the game's time
        game.timeSeconds = 60 + i;
        game.log = "A1/";
        game.receivedUtc = kTestEpoch;
        game.state = "OK";
        harness->Db().RecordSubmission(game, true);
    }
    std::string base = "/tournaments/" + std::to_string(tour);
    std::vector<std::string> down = {web->Get(base).body};
    // The walk ends at the first page without a Lower link, for which `LinkBefore` returns an
    // empty string.
    for (std::string next = LinkBefore(down.back(), "\">Lower</a>"); !next.empty();
         next = LinkBefore(down.back(), "\">Lower</a>")) {
        down.push_back(web->Get(next).body);
    }
    ASSERT_EQ(down.size(), 3u);
    for (size_t page = 0; page < down.size(); ++page) {
        EXPECT_EQ(RowsOf(down[page]), RowsOf(web->Get(base + "?page=" + std::to_string(page + 1)).body))
            << page;
    }
    EXPECT_NE(down[2].find("<td class=\"rank\">5</td><td><a href=\"/players/P4\">"), std::string::npos);
    // Up from the last page: its Higher link ends before its first row.
    std::string up = LinkBefore(down[2], "\">Higher</a>");
    // The third page starts with P4, so the upward key begins with that row's score, 80.
    EXPECT_NE(up.find("&before=80."), std::string::npos) << up;
    EXPECT_EQ(RowsOf(web->Get(up).body), RowsOf(down[1]));
    // Going up to the first page needs no key; the link names it by number alone.
    EXPECT_EQ(LinkBefore(down[1], "\">Higher</a>"), base + "?page=1");

    // The options ask for two rows a page: page 500 starts at row 999, page 501 is too far.
    EXPECT_EQ(web->Get(base + "?page=500").status, 200);
    WebReply deep = web->Get(base + "?page=501");
    EXPECT_EQ(deep.status, 404);
    EXPECT_NE(deep.body.find("Page too far down"), std::string::npos);
    EXPECT_EQ(web->Get(base + ".json?page=501").status, 404);
    // With a key the page number is not held to the depth limit, so the same page 501 that was
    // refused above is answered.
    EXPECT_EQ(web->Get(base + "?page=501&after=80.62.1.3").status, 200);
    // In order: too few parts, too many, letters, a key on page 1, both directions at once, and a
    // negative part.
    for (const char* query :
         {"?page=2&after=1.2.3", "?page=2&after=1.2.3.4.5", "?page=2&after=a.b.c.d", "?page=1&after=1.2.3.4",
          "?page=3&after=1.2.3.4&before=1.2.3.4", "?page=2&before=-1.2.3.4"}) {
        EXPECT_EQ(web->Get(base + query).status, 404) << query;
    }
}

TEST_P(WebPagesTest, UnknownOrMalformedAddressesGetNotFound) {
    int64_t tour = harness->AddTournament("Cup", -3600, 86400);
    std::string id = std::to_string(tour);
    // Besides unknown names, the list holds ids with trailing characters, 2^32, which does not fit
    // in 32 bits, page numbers that are zero or no number, broken percent escapes, and an alias
    // with an encoded newline.
    for (const std::string& path : std::vector<std::string>{
             "/tournaments/", "/tournaments/0", "/tournaments/999", "/tournaments/abc", "/tournaments/-1",
             "/tournaments/" + id + "x", "/tournaments/" + id + ".json.json", "/tournaments/4294967296",
             "/tournaments/" + id + "?page=0", "/tournaments/" + id + "?page=x",
             "/tournaments/" + id + "?page=%zz", "/players/", "/players/Nobody", "/players/%zz",
             "/players/a%0Ab"}) {
        WebReply reply = web->Get(path);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.body.find("<script"), std::string::npos) << path;
    }
    // The JSON address reports its error as JSON, not as an HTML page.
    EXPECT_EQ(web->Get("/tournaments/999.json").body, "{\"error\":\"no such tournament\"}\n");
    // A query parameter the page does not know is ignored and does not make the address malformed.
    EXPECT_EQ(web->Get("/tournaments/" + id + "?other=1").status, 200);
}

TEST_P(WebPagesTest, AddressesNoRouteKnowsGetTheSitesOwnNotFoundPage) {
    // Several of these are near misses of real routes, with a slash missing or added; the last is
    // an encoded `<b>`.
    for (const char* path : {"/nothing-here", "/tournaments", "/account/", "/style.css/x", "/%3Cb%3E"}) {
        WebReply reply = web->Get(path);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.Header("content-type"), "text/html; charset=utf-8") << path;
        EXPECT_EQ(reply.Header("x-frame-options"), "DENY") << path;
        EXPECT_NE(reply.body.find("<link rel=\"stylesheet\" href=\"/style.css\">"), std::string::npos)
            << path;
        EXPECT_NE(MainOf(reply.body).find("<h1>Page not found</h1>"), std::string::npos) << path;
        EXPECT_NE(MainOf(reply.body).find("<a href=\"/\">"), std::string::npos) << path;
        EXPECT_EQ(reply.body.find("%3C"), std::string::npos) << path;  // the address is not repeated
    }
    // Other methods, the game's among them, keep the short plain refusal.
    WebReply posted = web->Post("/nothing-here", {{"a", "1"}});
    EXPECT_EQ(posted.status, 404);
    EXPECT_EQ(posted.body, "not found\n");
}

TEST_P(WebPagesTest, APlayersPageListsTheirBestGameOfEveryTournament) {
    int64_t first = harness->AddTournament("First & best", -5 * 86400, 86400);
    int64_t second = harness->AddTournament("Second", -3600, 86400);
    harness->AddUser("bob", "bob-password", "Bob & Co");
    // The first tournament is already over at `kTestEpoch`, so the clock goes back to one minute
    // after its start, when a game played 30 seconds in can be sent. The second move cancels the
    // first exactly, which puts the clock inside the second tournament.
    harness->Clock().Advance(-5 * 86400 + 60);
    ASSERT_EQ(SendGame("bob", "bob-password", first, 1234, 30), "STATE=OK%KEPT=1%");
    harness->Clock().Advance(5 * 86400 - 60);
    ASSERT_EQ(SendGame("bob", "bob-password", second, 4321, 30), "STATE=OK%KEPT=1%");

    // Found by the alias in any ASCII case, percent-encoded as the table's links write it.
    WebReply page = web->Get("/players/bob%20%26%20co");
    ASSERT_EQ(page.status, 200);
    std::string main = MainOf(page.body);
    EXPECT_NE(main.find("<h1>Bob &amp; Co</h1>"), std::string::npos);
    size_t newest = main.find("<a href=\"/tournaments/" + std::to_string(second) +
                              "\">Second</a></td>"
                              "<td class=\"num\">4321</td>");
    size_t older = main.find("<a href=\"/tournaments/" + std::to_string(first) +
                             "\">First &amp; best</a></td>"
                             "<td class=\"num\">1234</td>");
    EXPECT_NE(newest, std::string::npos) << main;
    // The tournament that started later comes first, although its game was sent last.
    EXPECT_LT(newest, older);
    EXPECT_NE(older, std::string::npos);
}

// Runs each test of the suite once per storage engine. GoogleTest applies this to the tests
// defined below it as well, so its place in the file does not matter.
INSTANTIATE_TEST_SUITE_P(Engines, WebPagesTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

// A player of many tournaments gets them a page at a time, newest first, through Older links.
TEST_P(WebPagesTest, APlayersTournamentsComeAPageAtATime) {
    Account account;
    account.name = "ann";
    account.alias = "Ann";
    account.passwordHash = "$argon2id$fake";
    harness->Db().CreateAccount(account, &account.id);
    for (int i = 0; i < 101; ++i) {
        // Day i started i + 2 days ago and lasted one day, so all have ended, and Day 0 is the
        // newest and Day 100 the oldest.
        int64_t tour = harness->AddTournament("Day " + std::to_string(i), -(i + 2) * 86400, 86400);
        Submission game;
        game.tourId = tour;
        game.accountId = account.id;
        game.accountName = "ann";
        game.score = 1000 + i;
        game.log = "A1/";
        game.receivedUtc = kTestEpoch;
        game.state = "OK";
        harness->Db().RecordSubmission(game, true);
    }
    std::string first = MainOf(web->Get("/players/Ann").body);
    // The `>` and `</a>` around the name matter: a bare `Day 10` would also match `Day 100`.
    EXPECT_NE(first.find(">Day 0</a>"), std::string::npos);
    EXPECT_NE(first.find(">Day 99</a>"), std::string::npos);
    // A page here holds 100 tournaments, Day 0 to Day 99, whatever `tablePageSize` says; the 101st
    // is what brings up the Older link.
    EXPECT_EQ(first.find(">Day 100</a>"), std::string::npos);
    EXPECT_EQ(first.find("Newest</a>"), std::string::npos);
    std::string older = LinkBefore(first, "\">Older</a>");
    ASSERT_EQ(older.rfind("/players/Ann?after=", 0), 0u) << older;
    std::string second = MainOf(web->Get(older).body);
    EXPECT_NE(second.find(">Day 100</a><"), std::string::npos);
    // The key excludes the row it was taken from, so the last tournament of the first page is not
    // repeated.
    EXPECT_EQ(second.find(">Day 99</a>"), std::string::npos);
    EXPECT_EQ(second.find("Older</a>"), std::string::npos);
    EXPECT_EQ(LinkBefore(second, "\">Newest</a>"), "/players/Ann");
    EXPECT_EQ(web->Get("/players/Ann?after=12").status, 404);
}

}  // namespace
