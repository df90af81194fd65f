// The forms over real HTTP: sign-up with its refusals, log-in with both lockouts, the
// session cookie, how it is stored and how long it lives, alias and password changes (which
// end the other sessions), deletion, log-out here and everywhere, and forged forms (no token,
// another form's token, another visitor's token, a token without the server's secret, a form
// from another site's page).
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "server/accounts/PasswordHasher.h"
#include "server/web/WebForms.h"
#include "server/web/WebSessions.h"
#include "tests/server/web/WebFixture.h"

namespace {

// Each test drives a running server as a browser would, through the client's cookie jar, and then
// checks the result from other sides: the database behind it, the game's protocol and the pages
// shown afterwards. Forms normally go through Submit, which brings a valid token, so a refusal
// there comes from the fields or the account; tests of forgery use Post with a token of their
// choice. Time passes only when a test advances the harness's clock. The suites run once for each
// storage engine.
constexpr const char* kPassword = "correct horse";

class WebFormsTest : public WebFixture {
protected:
    // Eight lies above the five failures that lock a single name, so the test of the name's
    // lockout stays clear of the address's. SetUp calls this when it builds the server, so a
    // derived suite can replace it.
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.lockout.addressFailures = 8;
        return options;
    }
    // The protocol's answer to a list request of this user.
    std::string ListState(const std::string& name, const std::string& password) {
        // A wrong password given here counts as a failed log-in, just as on the page. The reply is
        // cut at its first '%': "STATE=OK%KEPT=1%" would give "STATE=OK". A reply without one is
        // returned whole.
        HttpTestClient game(harness->Port());
        std::string body = game.Post("login=" + FormEncode(name) + "&pass=" + FormEncode(password) +
                                     "&cmd=getTourList&productid=5")
                               .body;
        return body.substr(0, body.find('%'));
    }
    // A second person with a browser of their own.
    std::unique_ptr<WebClient> Browser() { return std::make_unique<WebClient>(harness->Port()); }
};

TEST_P(WebFormsTest, SignUpMakesAnAccountTheGameCanUseAndLogsIn) {
    WebReply done = SignUp(*web, "Alice", kPassword, "Ally & Co");
    ASSERT_EQ(done.status, 303);
    EXPECT_EQ(done.Header("location"), "/account?done=signup");
    std::string cookie;
    // The reply may set other cookies as well, so the session's is picked by the start of the
    // line.
    for (const std::string& set : done.SetCookies()) {
        if (set.rfind("qo_session=", 0) == 0) cookie = set;
    }
    ASSERT_FALSE(cookie.empty());
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("; SameSite=Lax"), std::string::npos);
    EXPECT_NE(cookie.find("; Path=/"), std::string::npos);
    // The test server speaks plain http, and a browser would not send a Secure cookie back over
    // that.
    EXPECT_EQ(cookie.find("Secure"), std::string::npos);
    // 128 random bits, stored only as a hash.
    std::string id = web->Cookies()["qo_session"];
    // 32 hex digits of 4 bits each make the 128 bits.
    ASSERT_EQ(id.size(), 32u);
    // The row is found under the hash and not under the id itself, so what the database holds
    // cannot be used as a cookie.
    EXPECT_TRUE(harness->Db().FindSession(WebSessions::HashId(id), kTestEpoch));
    EXPECT_FALSE(harness->Db().FindSession(id, kTestEpoch));

    std::string page = MainOf(web->Get("/account?done=signup").body);
    EXPECT_NE(page.find("Welcome!"), std::string::npos);
    EXPECT_NE(page.find("User name: <strong>Alice</strong>"), std::string::npos);
    // The page shows the alias escaped, while the account below holds it as typed: escaping
    // belongs to the output, and doing it before storing would escape it twice.
    EXPECT_NE(page.find("value=\"Ally &amp; Co\""), std::string::npos);
    // The account was made as "Alice" and logs in as "alice": user names ignore case.
    EXPECT_EQ(ListState("alice", kPassword), "STATE=OK");
    auto account = harness->Db().FindAccountByName("Alice");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->alias, "Ally & Co");
    EXPECT_EQ(account->passwordHash.rfind("$argon2id$", 0), 0u);
}

TEST_P(WebFormsTest, SignUpRefusesBadNamesAliasesAndPasswordsAndCreatesNothing) {
    harness->AddUser("taken", "taken-password", "Taken");
    struct Case {
        std::string name, password, again, alias;
        long status;
        std::string message;
    };
    // Bad input gives 400, a name or alias already in use gives 409. The expected messages are
    // written as they stand in the HTML, so '<' is &#39;&lt;&#39;. The split literals are needed:
    // a \x escape takes all hex digits that follow, so the 'e' of "en" would become part of the
    // byte. The 21 letters are one over the limit, and the last two rows show that names and
    // aliases are compared without regard to case.
    const std::vector<Case> cases = {
        {"eve", kPassword, kPassword, "<script>", 400, "The alias holds &#39;&lt;&#39;"},
        {"eve", kPassword, kPassword, "100%", 400, "The alias holds &#39;%&#39;"},
        {"eve", kPassword, kPassword, "No#1", 400, "The alias holds &#39;#&#39;"},
        {"eve", kPassword, kPassword, "a\tb", 400, "The alias holds a control character"},
        {"eve", kPassword, kPassword, " lead", 400, "The alias starts or ends with a space"},
        {"eve", kPassword, kPassword, std::string(21, 'x'), 400, "longer than 20 characters"},
        {"eve", kPassword, kPassword, "\xE2\x82\xAC", 400, "cannot show"},
        // Invisible and space-like characters would let "Taken" be had twice.
        {"eve", kPassword, kPassword,
         "Tak\xC2\xAD"
         "en",
         400, "The alias holds a soft hyphen"},
        {"eve", kPassword, kPassword, "Taken\xC2\xA0", 400, "The alias holds a no-break space"},
        {"eve", kPassword, kPassword,
         "Tak\xE2\x80\x8B"
         "en",
         400, "cannot show"},
        {"", kPassword, kPassword, "Eve", 400, "The user name"},
        {"ev\x01", kPassword, kPassword, "Eve", 400, "The user name"},
        {"eve", "short", "short", "Eve", 400, "at least 8 characters"},
        {"eve", kPassword, "another one", "Eve", 400, "The two passwords differ."},
        {"TAKEN", kPassword, kPassword, "Eve", 409, "This user name is taken."},
        {"eve", kPassword, kPassword, "taken", 409, "This alias is taken."},
    };
    for (const Case& c : cases) {
        // Submit loads the form anew for each case, so every attempt has a fresh token and gets as
        // far as the check of its fields.
        WebReply reply = web->Submit(
            "/signup", "/signup",
            {{"name", c.name}, {"password", c.password}, {"password2", c.again}, {"alias", c.alias}});
        EXPECT_EQ(reply.status, c.status) << c.name << " / " << c.alias;
        std::string main = MainOf(reply.body);
        EXPECT_NE(main.find("<p class=\"error\">"), std::string::npos) << c.alias;
        EXPECT_NE(main.find(c.message), std::string::npos) << main;
        EXPECT_EQ(main.find("<script>"), std::string::npos);
        EXPECT_TRUE(web->Cookies().count("qo_session") == 0);
    }
    // The one account is "taken", added at the start.
    EXPECT_EQ(harness->Db().ListAccounts().size(), 1u);
    // What was typed comes back escaped in the form, the passwords never.
    std::string again = MainOf(
        web->Submit("/signup", "/signup",
                    {{"name", "a\"b"}, {"password", "secret-xyz"}, {"password2", "x"}, {"alias", "<i>"}})
            .body);
    EXPECT_NE(again.find("value=\"a&quot;b\""), std::string::npos);
    // The whole <main> part is searched, so the password may not come back in an error message
    // either.
    EXPECT_EQ(again.find("secret-xyz"), std::string::npos);
}

TEST_P(WebFormsTest, ForgedFormsAreRefusedAndChangeNothing) {
    // No token, a made-up one, one from another browser, and another form's token.
    EXPECT_EQ(
        web->Post("/signup", {{"name", "eve"}, {"password", kPassword}, {"password2", kPassword}}).status,
        403);
    WebReply forged = web->Post(
        "/signup", {{"name", "eve"}, {"password", kPassword}, {"password2", kPassword}, {"token", "00"}});
    // The status alone could have other causes; the text shows that the form's origin was the
    // reason.
    EXPECT_EQ(forged.status, 403);
    EXPECT_NE(forged.body.find("did not come from this site"), std::string::npos);
    auto other = Browser();
    std::string othersToken = WebClient::FormToken(other->Get("/signup").body, "/signup");
    ASSERT_FALSE(othersToken.empty());
    // Without this visit the refusal could be put down to a missing cookie. Now both browsers have
    // one, and the token simply belongs to the other.
    web->Get("/signup");  // this browser has a form cookie of its own
    EXPECT_EQ(
        web->Post(
               "/signup",
               {{"name", "eve"}, {"password", kPassword}, {"password2", kPassword}, {"token", othersToken}})
            .status,
        403);
    // Here the visitor is right and the form is wrong: a token made for /account/login must not
    // open /signup.
    std::string loginToken = WebClient::FormToken(web->Get("/account").body, "/account/login");
    EXPECT_EQ(
        web->Post("/signup",
                  {{"name", "eve"}, {"password", kPassword}, {"password2", kPassword}, {"token", loginToken}})
            .status,
        403);
    EXPECT_TRUE(harness->Db().ListAccounts().empty());

    // Logged in: a form of the account page with a token from before the log-in, or from
    // another account's session, does nothing.
    harness->AddUser("bob", kPassword, "Bob");
    // Taken while logged out and used after the log-in, when the visitor is known by a session and
    // the earlier token no longer fits.
    std::string oldToken = WebClient::FormToken(web->Get("/account").body, "/account/login");
    ASSERT_EQ(LogIn(*web, "bob", kPassword).status, 303);
    EXPECT_EQ(web->Post("/account/alias", {{"alias", "Hacked"}, {"token", oldToken}}).status, 403);
    harness->AddUser("cat", kPassword, "Cat");
    ASSERT_EQ(LogIn(*other, "cat", kPassword).status, 303);
    // Cat's token is for the same form and the password is right for bob as well, so the session
    // it was made for is all that differs.
    std::string catsToken = WebClient::FormToken(other->Get("/account").body, "/account/delete");
    EXPECT_EQ(web->Post("/account/delete", {{"password", kPassword}, {"token", catsToken}}).status, 403);
    // The same session this time, but another of its forms: leave to change an alias is not leave
    // to delete the account.
    std::string aliasToken = WebClient::FormToken(web->Get("/account").body, "/account/alias");
    EXPECT_EQ(web->Post("/account/delete", {{"password", kPassword}, {"token", aliasToken}}).status, 403);
    EXPECT_EQ(harness->Db().FindAccountByName("bob")->alias, "Bob");
    EXPECT_EQ(harness->Db().ListAccounts().size(), 2u);
    // A malformed body is refused as well.
    HttpTestClient raw(harness->Port());
    // "%zz" is not a valid escape. The answer is 400 and not 403 although the body has no token,
    // so a body that cannot be decoded is turned away before tokens matter.
    EXPECT_EQ(raw.Send("POST", "/signup", "name=%zz").status, 400);
}

TEST_P(WebFormsTest, SignUpSwitchedOffRefusesPageAndForm) {
    ServerOptions options = TestServerOptions();
    options.web.signupOpen = false;
    // The option is fixed when a server starts, so this test runs a second one beside the
    // fixture's, with a client for its port.
    ServerHarness closed(GetParam(), options);
    ASSERT_TRUE(closed.Ok());
    WebClient client(closed.Port());
    WebReply page = client.Get("/signup");
    EXPECT_EQ(page.status, 403);
    EXPECT_NE(page.body.find("This server&#39;s admin creates the accounts."), std::string::npos);
    // The link must go from the pages too, or visitors would be led to a form that refuses them.
    EXPECT_EQ(client.Get("/").body.find("href=\"/signup\""), std::string::npos);
    EXPECT_EQ(client.Get("/account").body.find("href=\"/signup\""), std::string::npos);
    EXPECT_EQ(
        client.Post("/signup", {{"name", "eve"}, {"password", kPassword}, {"password2", kPassword}}).status,
        403);
    EXPECT_TRUE(closed.Db().ListAccounts().empty());
}

// Page and protocol count failures for a name together. The sequence is one on the page, three in
// the game and one more on the page; after the fifth, even the right password is refused in both
// places.
TEST_P(WebFormsTest, LogInSharesTheProtocolsLockoutOfTheName) {
    harness->AddUser("bob", kPassword, "Bob");
    WebReply wrong = LogIn(*web, "bob", "wrong password");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("Wrong user name or password."), std::string::npos);
    // The name typed is put back into the form, so only the password has to be entered again.
    EXPECT_NE(wrong.body.find("value=\"bob\""), std::string::npos);
    // Two failures on the page and three in the game lock the name in both.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ListState("bob", "guess"), "STATE=LOGIN_FAILED");
    EXPECT_EQ(LogIn(*web, "bob", "still wrong").status, 401);
    EXPECT_EQ(ListState("bob", kPassword), "STATE=USER_LOCKED");
    WebReply locked = LogIn(*web, "bob", kPassword);
    EXPECT_EQ(locked.status, 403);
    EXPECT_NE(locked.body.find("locked"), std::string::npos);
    EXPECT_EQ(web->Cookies().count("qo_session"), 0u);
    // Moving the clock by exactly 15 minutes is enough: the lock is over at its last second, not
    // after it.
    harness->Clock().Advance(15 * 60);
    EXPECT_EQ(LogIn(*web, "bob", kPassword).status, 303);
    // An account the admin locked cannot log in, and its session stops working.
    harness->Db().SetAdminLocked(harness->Db().FindAccountByName("bob")->id, true);
    // The session from the log-in just above is still in the jar, yet the page no longer shows the
    // account. The lock therefore has to be looked at on each visit and not just at log-in.
    EXPECT_EQ(MainOf(web->Get("/account").body).find("Your account"), std::string::npos);
    EXPECT_EQ(LogIn(*web, "bob", kPassword).status, 403);
}

TEST_P(WebFormsTest, LogInIsRateLimitedPerAddressAcrossNames) {
    harness->AddUser("bob", kPassword, "Bob");
    // Eight failures with eight names (no name reaches its own lockout) lock the address.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(LogIn(*web, "guess" + std::to_string(i), "x").status, 401);
    // The name and password are right and bob has no failures of his own, so the address is the
    // sole reason. It answers 429, where a locked name answers 403.
    WebReply limited = LogIn(*web, "bob", kPassword);
    EXPECT_EQ(limited.status, 429);
    EXPECT_NE(limited.body.find("Too many failed log-ins from your address. Try again in 15 min."),
              std::string::npos);
    // The game's protocol shares the address's count and its lock.
    EXPECT_EQ(ListState("bob", kPassword), "STATE=USER_LOCKED");
    // The lock is kept in the database under a key made from the address, which is where page and
    // protocol both find it.
    EXPECT_GT(harness->Db().LockedUntil(Authenticator::AddressKey("127.0.0.1"), kTestEpoch), 0);
    harness->Clock().Advance(15 * 60);
    EXPECT_EQ(LogIn(*web, "bob", kPassword).status, 303);
}

TEST_P(WebFormsTest, TheAccountPageChangesAliasAndPassword) {
    int64_t tour = harness->AddTournament("Cup", -3600, 86400);
    harness->AddUser("bob", kPassword, "");
    harness->AddUser("ann", kPassword, "Ann");
    // The game is refused because the account has no alias to show in the table. The same game is
    // sent again below, once an alias is saved, and is then kept.
    ASSERT_EQ(SendGame("bob", kPassword, tour, 5000, 60).rfind("STATE=USER_NO_ALIAS", 0), 0u);
    ASSERT_EQ(LogIn(*web, "bob", kPassword).status, 303);
    EXPECT_NE(MainOf(web->Get("/account").body).find("No alias yet"), std::string::npos);

    struct Case {
        std::string alias;
        long status;
        std::string message;
    };
    // "ANN" clashes with Ann's alias in spite of the capitals. Each refusal leaves bob without an
    // alias, so the cases do not affect one another.
    for (const Case& c : {Case{"<script>", 400, "The alias holds &#39;&lt;&#39;"},
                          Case{"a|b", 400, "&#39;|&#39;"}, Case{"ANN", 409, "This alias is taken."}}) {
        WebReply reply = web->Submit("/account", "/account/alias", {{"alias", c.alias}});
        EXPECT_EQ(reply.status, c.status) << c.alias;
        EXPECT_NE(MainOf(reply.body).find(c.message), std::string::npos) << c.alias;
    }
    WebReply saved = web->Submit("/account", "/account/alias", {{"alias", "Bob & Co"}});
    // Success redirects, so reloading the page that follows does not post the form again; the done
    // value in the address selects the message shown there.
    EXPECT_EQ(saved.status, 303);
    EXPECT_EQ(saved.Header("location"), "/account?done=alias");
    EXPECT_EQ(harness->Db().FindAccountByName("bob")->alias, "Bob & Co");
    ASSERT_EQ(SendGame("bob", kPassword, tour, 5000, 60), "STATE=OK%KEPT=1%");
    EXPECT_NE(web->Get("/tournaments/" + std::to_string(tour)).body.find(">Bob &amp; Co</a>"),
              std::string::npos);

    // The password: the current one must be right; the new one works for the game at once.
    WebReply wrong =
        web->Submit("/account", "/account/password",
                    {{"current", "not it"}, {"password", "new password"}, {"password2", "new password"}});
    // A wrong current password is a failed proof of identity and gives 401; new passwords that
    // differ are bad input and give 400. Neither may change anything, since the third attempt
    // still uses the old password as the current one.
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("The current password is wrong."), std::string::npos);
    EXPECT_EQ(web->Submit("/account", "/account/password",
                          {{"current", kPassword}, {"password", "new password"}, {"password2", "other"}})
                  .status,
              400);
    EXPECT_EQ(
        web->Submit("/account", "/account/password",
                    {{"current", kPassword}, {"password", "new password"}, {"password2", "new password"}})
            .status,
        303);
    // The old password has to fail as well: a change that merely added the new one would pass the
    // next line.
    EXPECT_EQ(ListState("bob", kPassword), "STATE=LOGIN_FAILED");
    EXPECT_EQ(ListState("bob", "new password"), "STATE=OK");

    // An empty alias removes it: the game is told, the table leaves the games out.
    EXPECT_EQ(web->Submit("/account", "/account/alias", {{"alias", ""}}).status, 303);
    EXPECT_EQ(ListState("bob", "new password"), "STATE=USER_NO_ALIAS");
    EXPECT_EQ(web->Get("/tournaments/" + std::to_string(tour)).body.find("Bob &amp; Co"), std::string::npos);
}

TEST_P(WebFormsTest, DeletingTheAccountTakesItsGamesOffTheTablesAndLogsOut) {
    int64_t tour = harness->AddTournament("Cup", -3600, 86400);
    harness->AddUser("bob", kPassword, "Bob");
    ASSERT_EQ(SendGame("bob", kPassword, tour, 5000, 60), "STATE=OK%KEPT=1%");
    ASSERT_EQ(LogIn(*web, "bob", kPassword).status, 303);
    // Read before the deletion, which clears the cookie; the value is needed later to look for the
    // session's row.
    std::string session = web->Cookies()["qo_session"];
    // Being logged in is not enough to delete: the form asks for the password again, and a wrong
    // one leaves the account in place.
    EXPECT_EQ(web->Submit("/account", "/account/delete", {{"password", "wrong"}}).status, 401);
    ASSERT_TRUE(harness->Db().FindAccountByName("bob"));

    WebReply deleted = web->Submit("/account", "/account/delete", {{"password", kPassword}});
    // The answer is a page and not a redirect, because there is no account page left to go to.
    EXPECT_EQ(deleted.status, 200);
    EXPECT_NE(deleted.body.find("Your account is deleted"), std::string::npos);
    EXPECT_FALSE(harness->Db().FindAccountByName("bob"));
    EXPECT_FALSE(harness->Db().FindSession(WebSessions::HashId(session), kTestEpoch));
    EXPECT_EQ(web->Cookies().count("qo_session"), 0u);
    std::string table = web->Get("/tournaments/" + std::to_string(tour)).body;
    EXPECT_EQ(table.find(">Bob</a>"), std::string::npos);
    // The tournament stays and its table is empty, so the games went with the account and the page
    // still works.
    EXPECT_NE(table.find("0 players"), std::string::npos);
    EXPECT_EQ(web->Get("/players/Bob").status, 404);
    // A deleted name gets the same answer as a wrong password, which does not reveal whether the
    // name exists.
    EXPECT_EQ(ListState("bob", kPassword), "STATE=LOGIN_FAILED");
}

TEST_P(WebFormsTest, LogOutEndsTheSessionForGood) {
    harness->AddUser("bob", kPassword, "Bob");
    ASSERT_EQ(LogIn(*web, "bob", kPassword).status, 303);
    // Kept so that the same id can be put back into the jar after the log-out.
    std::string session = web->Cookies()["qo_session"];
    EXPECT_NE(web->Get("/").body.find("<a href=\"/account\">Bob</a>"), std::string::npos);
    WebReply out = web->Submit("/account", "/account/logout", {});
    EXPECT_EQ(out.status, 303);
    // Clearing the browser's cookie would not be enough, since a copy of the id could still be
    // sent; the row itself must be gone.
    EXPECT_FALSE(harness->Db().FindSession(WebSessions::HashId(session), kTestEpoch));
    // The old cookie, sent again, logs nobody in; nor does a made-up or malformed one.
    for (const std::string& id : {session, std::string(32, 'a'), std::string("../../x")}) {
        // Writing to the jar directly plays a browser that sends a cookie the server has withdrawn
        // or did not issue. Each of them gets the log-in page and a plain 403, not a server error.
        web->Cookies()["qo_session"] = id;
        EXPECT_NE(MainOf(web->Get("/account").body).find("<h1>Log in</h1>"), std::string::npos) << id;
        EXPECT_EQ(web->Post("/account/alias", {{"alias", "X"}, {"token", "00"}}).status, 403);
    }
    // Sessions end by themselves after their lifetime.
    web->Cookies().erase("qo_session");
    ASSERT_EQ(LogIn(*web, "bob", kPassword).status, 303);
    // This jump is longer than the idle time as well;
    // ASessionEndsAfterHalfADayIdleAndThirtyDaysInAll tells the two limits apart.
    harness->Clock().Advance(WebSessionSettings::kDefaultSessionSeconds);
    EXPECT_NE(MainOf(web->Get("/account").body).find("<h1>Log in</h1>"), std::string::npos);
}

TEST_P(WebFormsTest, AChangedPasswordLogsOutEveryOtherBrowser) {
    harness->AddUser("bob", kPassword, "Bob");
    auto other = Browser();
    ASSERT_EQ(LogIn(*web, "bob", kPassword).status, 303);
    ASSERT_EQ(LogIn(*other, "bob", kPassword).status, 303);
    // The id before the change, to prove further down that the browser making it was given a new
    // one.
    const std::string before = web->Cookies()["qo_session"];
    WebReply changed =
        web->Submit("/account", "/account/password",
                    {{"current", kPassword}, {"password", "new password"}, {"password2", "new password"}});
    ASSERT_EQ(changed.status, 303);
    // The other browser is out and its forms do nothing.
    EXPECT_NE(MainOf(other->Get("/account").body).find("<h1>Log in</h1>"), std::string::npos);
    // Submit now finds the log-in form on /account and no alias form, so the token it posts is
    // empty and the answer is 403.
    EXPECT_EQ(other->Submit("/account", "/account/alias", {{"alias", "Hijacked"}}).status, 403);
    // This one stays logged in, on a fresh session id.
    EXPECT_NE(web->Cookies()["qo_session"], before);
    // The old id of this browser ends too, so a copy of it taken before the change is worth
    // nothing afterwards.
    EXPECT_FALSE(harness->Db().FindSession(WebSessions::HashId(before), kTestEpoch));
    EXPECT_NE(MainOf(web->Get("/account?done=password").body).find("every other browser is logged out"),
              std::string::npos);
    EXPECT_EQ(harness->Db().FindAccountByName("bob")->alias, "Bob");
}

TEST_P(WebFormsTest, LogOutEverywhereEndsEverySessionOfTheAccountOnly) {
    harness->AddUser("bob", kPassword, "Bob");
    harness->AddUser("ann", kPassword, "Ann");
    auto other = Browser();
    // Ann is the control: she shares the server and the address with bob, so if the sessions were
    // deleted without regard to the account, hers would go as well.
    auto anns = Browser();
    ASSERT_EQ(LogIn(*web, "bob", kPassword).status, 303);
    ASSERT_EQ(LogIn(*other, "bob", kPassword).status, 303);
    ASSERT_EQ(LogIn(*anns, "ann", kPassword).status, 303);
    WebReply out = web->Submit("/account", "/account/logout-everywhere", {});
    EXPECT_EQ(out.status, 303);
    EXPECT_EQ(out.Header("location"), "/");
    // The browser that asked is logged out too, unlike after a change of password, where it
    // receives a new session.
    EXPECT_EQ(web->Cookies().count("qo_session"), 0u);
    EXPECT_NE(MainOf(web->Get("/account").body).find("<h1>Log in</h1>"), std::string::npos);
    EXPECT_NE(MainOf(other->Get("/account").body).find("<h1>Log in</h1>"), std::string::npos);
    EXPECT_NE(MainOf(anns->Get("/account").body).find("<h1>Your account</h1>"), std::string::npos);
    // The game logs in as before.
    EXPECT_EQ(ListState("bob", kPassword), "STATE=OK");
}

TEST_P(WebFormsTest, ASessionEndsAfterHalfADayIdleAndThirtyDaysInAll) {
    harness->AddUser("bob", kPassword, "Bob");
    // Asking is itself a visit and restarts the idle time, so the steps of the clock below count
    // from the last call and not from the log-in.
    auto loggedIn = [this] {
        return MainOf(web->Get("/account").body).find("<h1>Your account</h1>") != std::string::npos;
    };
    constexpr int64_t kHour = 3600;
    ASSERT_EQ(LogIn(*web, "bob", kPassword).status, 303);
    // 12 * 3600 - 1 = 43199 seconds, the last second that still counts. The visit there renews the
    // session, and the next full 43200 seconds end it: the limit itself is already too late.
    harness->Clock().Advance(12 * kHour - 1);
    EXPECT_TRUE(loggedIn()) << "a visit just inside the idle time";
    harness->Clock().Advance(12 * kHour);
    EXPECT_FALSE(loggedIn()) << "half a day without a visit";

    // Visits every 11 hours keep it going, up to 30 days from the log-in.
    ASSERT_EQ(LogIn(*web, "bob", kPassword).status, 303);
    int64_t elapsed = 0;
    // With 30 days, or 720 hours, the loop makes 65 visits and stops at 715, because 726 would be
    // past the end. Each step is shorter than the 12 idle hours.
    while (elapsed + 11 * kHour < WebSessionSettings::kDefaultSessionSeconds) {
        harness->Clock().Advance(11 * kHour);
        elapsed += 11 * kHour;
        ASSERT_TRUE(loggedIn()) << elapsed / kHour << " h after the log-in";
    }
    // The last step is 5 hours, well inside the idle time, so the end can only come from the total
    // lifetime, which visits do not extend.
    harness->Clock().Advance(WebSessionSettings::kDefaultSessionSeconds - elapsed);
    EXPECT_FALSE(loggedIn()) << "30 days after the log-in";
}

TEST_P(WebFormsTest, AFormPostedFromAnotherSitesPageIsRefused) {
    // Another port of this host is "same-site": its page could plant a cookie and post a form.
    harness->AddUser("bob", kPassword, "Bob");
    for (const char* from : {"same-site", "cross-site"}) {
        // The assignment replaces the header of the round before. It goes out with both requests
        // of LogIn, the one for the form and the post.
        web->ExtraHeaders() = {std::string("Sec-Fetch-Site: ") + from};
        WebReply forged = LogIn(*web, "bob", kPassword);
        EXPECT_EQ(forged.status, 403) << from;
        // This text differs from the one for a bad token, so it shows that the header was the
        // reason. The password is right, which leaves the header as the difference from the log-in
        // at the end.
        EXPECT_NE(forged.body.find("sent from another site"), std::string::npos) << from;
        EXPECT_EQ(web->Cookies().count("qo_session"), 0u) << from;
    }
    web->ExtraHeaders() = {"Sec-Fetch-Site: same-origin"};
    EXPECT_EQ(LogIn(*web, "bob", kPassword).status, 303);
}

TEST_P(WebFormsTest, TokensNeedTheServersSecretNotJustTheCookie) {
    // Whoever knows (or planted) a form cookie cannot make its token: it is keyed with a secret
    // kept in the database.
    harness->AddUser("bob", kPassword, "Bob");
    // The visit is made for its cookie: the log-in form gives a new visitor a qo_form value.
    web->Get("/account");
    const std::string cookie = web->Cookies()["qo_form"];
    ASSERT_EQ(cookie.size(), 32u);
    unsigned char key[crypto_auth_KEYBYTES];
    const std::string keyText = "quellorbit form key\n" + cookie;
    // A key is derived from the cookie and fixed text, with no secret given to the hash. The MAC
    // over the form's name then uses that key, so everything here can be computed by someone who
    // knows the cookie and the scheme.
    crypto_generichash(key, sizeof key, reinterpret_cast<const unsigned char*>(keyText.data()),
                       keyText.size(), nullptr, 0);
    const std::string message = "quellorbit form\nlogin";
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(), key);
    // Two hex digits per byte and one place for the terminating zero, which sodium_bin2hex
    // requires.
    char hex[sizeof mac * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    // Name, password and cookie are all right; only the token is home-made, so it must be the
    // cause of the 403.
    EXPECT_EQ(web->Post("/account/login", {{"name", "bob"}, {"password", kPassword}, {"token", hex}}).status,
              403);
    // The secret is made once and kept.
    const std::string secret = harness->Db().ServerSecret(WebSessions::kFormSecretName, "another");
    EXPECT_EQ(secret.size(), 64u);
    // A secret that changed between calls would make the tokens of forms already on screen
    // invalid.
    EXPECT_EQ(harness->Db().ServerSecret(WebSessions::kFormSecretName, "yet another"), secret);
}

TEST_P(WebFormsTest, AFormMadeByOneServerProcessIsTakenByAnother) {
    // Two processes behind one proxy share the database and nothing else: a form shown by one
    // (or before a restart) is posted to the other. Its token depends on the visitor alone.
    WebSessions first(harness->Db(), harness->Clock(), WebSessionSettings{});
    WebSessions second(harness->Db(), harness->Clock(), WebSessionSettings{});
    Visitor visitor, stranger;
    // Each call gives its visitor a form cookie, so visitor and stranger differ in just that.
    first.EnsureFormCookie(&visitor);
    first.EnsureFormCookie(&stranger);
    const std::string token = first.FormToken(visitor, "/signup");
    ASSERT_FALSE(token.empty());
    EXPECT_TRUE(second.CheckFormToken(visitor, "/signup", token));
    EXPECT_FALSE(second.CheckFormToken(visitor, "/account/login", token)) << "another form";
    EXPECT_FALSE(second.CheckFormToken(stranger, "/signup", token)) << "another visitor";
    // An absent cookie must be refused outright and not be treated as an empty value that tokens
    // could be made for.
    EXPECT_FALSE(second.CheckFormToken(Visitor{}, "/signup", token)) << "a visitor without a cookie";
}

TEST_P(WebFormsTest, CookiesAreSecureWhenTheSiteIsServedOverHttps) {
    ServerOptions options = TestServerOptions();
    // The option changes which cookies are set and read; the server itself still speaks plain http
    // here. WebClient does not act on the Secure attribute, so it can go on using such cookies.
    options.web.https = true;
    ServerHarness secure(GetParam(), options);
    ASSERT_TRUE(secure.Ok());
    WebClient client(secure.Port());
    // A cookie of the plain-http name (which any page of this host may set) is not taken.
    client.Cookies()["qo_form"] = std::string(32, 'a');
    WebReply page = client.Get("/signup");
    // A new cookie is set although the client sent one under the plain name, which shows that it
    // was ignored. The check also keeps the loop in checkCookies from passing with nothing to look
    // at.
    ASSERT_FALSE(page.SetCookies().empty());
    // Browsers accept a __Host- cookie only with Secure, with the path "/" and without a Domain,
    // so a missing attribute would lose it. The semicolon after "Path=/" rules out longer paths.
    auto checkCookies = [](const WebReply& reply) {
        for (const std::string& set : reply.SetCookies()) {
            EXPECT_EQ(set.rfind("__Host-", 0), 0u) << set;
            EXPECT_NE(set.find("; Secure"), std::string::npos) << set;
            EXPECT_NE(set.find("; Path=/;"), std::string::npos) << set;
            EXPECT_EQ(set.find("Domain"), std::string::npos) << set;
        }
    };
    checkCookies(page);
    EXPECT_EQ(client.Cookies()["__Host-qo_form"].size(), 32u);
    WebReply done = client.Submit(
        "/signup", "/signup",
        {{"name", "alice"}, {"password", kPassword}, {"password2", kPassword}, {"alias", "Alice"}});
    ASSERT_EQ(done.status, 303);
    checkCookies(done);
    // Without this check the move below could put an empty value under the plain name and prove
    // nothing.
    ASSERT_EQ(client.Cookies().count("__Host-qo_session"), 1u);
    EXPECT_NE(MainOf(client.Get("/account").body).find("<h1>Your account</h1>"), std::string::npos);
    // The session under the plain name logs nobody in.
    client.Cookies()["qo_session"] = client.Cookies()["__Host-qo_session"];
    client.Cookies().erase("__Host-qo_session");
    // The id is valid and its session is still open, so the log-in page can only mean that the
    // plain name is not read.
    EXPECT_NE(MainOf(client.Get("/account").body).find("<h1>Log in</h1>"), std::string::npos);
}

// A TEST_P runs only for the values given here. The names come from EngineName so that a failure
// shows which engine it belongs to.
INSTANTIATE_TEST_SUITE_P(Engines, WebFormsTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

// Sign-ups are counted per address: two an hour here.
class SignupLimitTest : public WebFormsTest {
protected:
    // This starts from the test defaults and not from the parent's options, so the limit of eight
    // failures per address does not apply here.
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.lockout.signups = 2;
        return options;
    }
};

TEST_P(SignupLimitTest, SignUpsFromOneAddressAreLimitedPerHour) {
    // Each sign-up comes from a new browser without cookies, so nothing but the address connects
    // them. The empty aliases are accepted, and two accounts without one do not clash.
    EXPECT_EQ(SignUp(*Browser(), "ann1", kPassword, "").status, 303);
    EXPECT_EQ(SignUp(*Browser(), "ann2", kPassword, "").status, 303);
    WebReply third = SignUp(*Browser(), "ann3", kPassword, "");
    EXPECT_EQ(third.status, 429);
    EXPECT_NE(third.body.find("Too many new accounts from your address."), std::string::npos);
    // The limit has to be applied before the account is made; a 429 for an account that exists
    // would be worse than none.
    EXPECT_FALSE(harness->Db().FindAccountByName("ann3"));
    harness->Clock().Advance(60 * 60);
    // The same name is free after the hour, so the refused attempt did not reserve it.
    EXPECT_EQ(SignUp(*Browser(), "ann3", kPassword, "").status, 303);
}

// SignupLimitTest is a suite of its own and inherits none of its parent's tests or parameters, so
// it needs its own list of engines.
INSTANTIATE_TEST_SUITE_P(Engines, SignupLimitTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
