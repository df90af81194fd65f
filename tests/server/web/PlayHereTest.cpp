// Tests of the "Play here" box: the address the game should type comes from the Host the
// browser used, checked as strictly as the game checks it, with https:// when the site is.
#include <gtest/gtest.h>

#include "server/http/HttpMessage.h"
#include "server/web/PlayHere.h"
#include "server/web/WebSite.h"

namespace {

// Requests are built by hand with nothing but a Host header that matters, then given to
// GameAddress and PlayHereHtml, so no server runs. Both must agree: a Host that is accepted
// appears unchanged as text and inside the join link, and a refused one leaves the heading without
// a link. The last test looks for key phrases in the steps for players.
HttpRequest WithHost(const std::string& host) {
    HttpRequest request;
    request.method = "GET";
    request.path = "/";
    request.headers.emplace_back("host", host);
    return request;
}

TEST(PlayHereTest, TheBoxNamesTheHostTheBrowserUsedOrNothingWhenItIsNoPlainHost) {
    WebOptions plain;
    WebOptions secure;
    secure.https = true;
    const struct {
        std::string host;
        const char* address;  // null: no address in the box
    } cases[] = {
        {"club.example:8080", "club.example:8080"},
        {"club.example", "club.example"},
        {"[::1]:8080", "[::1]:8080"},
        {"", nullptr},
        {"club.example:0", nullptr},
        {"club.example:8080/x", nullptr},
        {"club.example\"><script>", nullptr},
        {"user@club.example", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const std::optional<std::string> address = GameAddress(plain, WithHost(c.host));
        // This must stop the test on a mismatch, because the address is dereferenced further down.
        ASSERT_EQ(address.has_value(), c.address != nullptr);
        const std::string html = PlayHereHtml(plain, WithHost(c.host));
        EXPECT_NE(html.find("<h2>Play here</h2>"), std::string::npos);
        if (!c.address) {
            EXPECT_EQ(html.find("quellorbit://"), std::string::npos);
            continue;
        }
        EXPECT_EQ(*address, c.address);
        // The closing tag right after the address, like the closing quote in the link below,
        // proves that nothing was added to it.
        EXPECT_NE(html.find("<code class=\"address\">" + std::string(c.address) + "</code>"),
                  std::string::npos);
        EXPECT_NE(html.find("href=\"quellorbit://join?server=" + std::string(c.address) + "\""),
                  std::string::npos);
    }
    // An empty optional compares unequal to the text, so a refusal fails here without being
    // dereferenced.
    EXPECT_EQ(GameAddress(secure, WithHost("club.example")), "https://club.example");
}

TEST(PlayHereTest, TheStepsGoFromInstallingTheGameToTheTable) {
    const std::string steps = PlayerStepsHtml();
    EXPECT_NE(steps.find("Install Quellorbit"), std::string::npos);
    EXPECT_NE(steps.find("/signup"), std::string::npos);
    EXPECT_NE(steps.find("your game shows in this table"), std::string::npos);
}

}  // namespace
