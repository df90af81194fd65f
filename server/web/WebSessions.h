// WebSessions: who is visiting the web pages, their session cookie and the tokens of their
// forms.
//
// A session id is 128 random bits (libsodium), sent to the browser in the cookie
// "qo_session" (HttpOnly, SameSite=Lax; over https "__Host-qo_session" with Secure, which no
// other site, nor a plain-http page of this host, can set) and stored only as its hash
// (BLAKE2b), so a copy of the database logs nobody in. A session ends after 12 hours without a
// request, and 30 days after the log-in whatever happens; its stored expiry is the earlier of
// the two, moved on as the visitor comes back. A visitor without a session gets a random "form
// cookie" instead when a page shows a form (sign-up, log-in). Each form carries a token: a MAC
// of the form's name under a key made from the server's form secret (kept in the database, so
// every process and every restart shares it) and the session id (or the form cookie). A forged
// form sent from another site has no such token, since that site can neither read the page nor
// the cookie, nor work out a token for a cookie it planted. Depends on Storage, Clock, libsodium.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/HttpMessage.h"
#include "server/storage/Storage.h"

class Clock;

struct WebSessionSettings {
    static constexpr int64_t kDefaultSessionSeconds = 30 * 86400;
    static constexpr int64_t kDefaultIdleSeconds = 12 * 3600;
    int64_t sessionSeconds = kDefaultSessionSeconds;  // from the log-in on, at most
    int64_t idleSeconds = kDefaultIdleSeconds;        // without a request, at most
    bool secureCookies = false;  // the site is served over https: "__Host-" cookies with "Secure"
};

// The visitor of one request, as its cookies show it.
struct Visitor {
    std::optional<Account> account;       // logged in (a live session of an existing account)
    std::string sessionId;                // the raw id of that session
    std::string formCookie;               // the form cookie sent, when it is well-formed
    std::vector<std::string> setCookies;  // Set-Cookie values the reply must carry

    // What the forms of this visitor are bound to: the session, else the form cookie.
    const std::string& FormBinding() const { return account ? sessionId : formCookie; }
};

class WebSessions {
public:
    WebSessions(Storage& storage, const Clock& clock, WebSessionSettings settings);

    // Reads the cookies of the request and finds the session they name.
    Visitor Identify(const HttpRequest& request) const;
    // Gives a visitor without a session a form cookie (when it has none), so that the page's
    // forms can be bound to it.
    void EnsureFormCookie(Visitor* visitor) const;
    // Starts a session of the account (a fresh id, so no id chosen before the log-in lives
    // on) and sets its cookie.
    void StartSession(const Account& account, Visitor* visitor) const;
    // Ends the visitor's session and clears its cookie.
    void EndSession(Visitor* visitor) const;
    // Ends every session of the visitor's account, this one included ("log out everywhere"),
    // and clears its cookie.
    void EndAllSessions(Visitor* visitor) const;
    // Ends every session of the visitor's account and starts a fresh one for this visitor (after
    // a password change: no browser logged in before stays logged in, but this one).
    void EndOtherSessions(Visitor* visitor) const;

    // The token of form `form` for this visitor; empty when the visitor has nothing to bind
    // it to.
    std::string FormToken(const Visitor& visitor, std::string_view form) const;
    // True when `token` is the visitor's token of form `form` (compared in constant time).
    bool CheckFormToken(const Visitor& visitor, std::string_view form, std::string_view token) const;

    // The hash under which a session id is stored.
    static std::string HashId(std::string_view sessionId);
    // The value of the cookie `name` in the request, or none.
    static std::optional<std::string> Cookie(const HttpRequest& request, std::string_view name);

    // The cookie names over plain http, and over https.
    static constexpr const char* kSessionCookie = "qo_session";
    static constexpr const char* kFormCookie = "qo_form";
    static constexpr const char* kSecureSessionCookie = "__Host-qo_session";
    static constexpr const char* kSecureFormCookie = "__Host-qo_form";

    // The name of the session cookie and of the form cookie, as this site is served.
    const char* SessionCookieName() const;
    const char* FormCookieName() const;

    // The name under which the form secret is kept in the database.
    static constexpr const char* kFormSecretName = "web form key";

private:
    std::string CookieText(std::string_view name, std::string_view value, int64_t maxAge) const;

    Storage& m_storage;
    const Clock& m_clock;
    WebSessionSettings m_settings;
    std::string m_formSecret;  // the server's form secret, read from the database at start
};
