// WebSite: the tournament server's web pages, on the same port as the game's protocol.
//
//   /                     running, upcoming and recently ended tournaments
//   /tournaments/ID       a tournament's table (and /tournaments/ID.json, its machine twin)
//   /tournaments/ID/replays/RANK.qoreplay   the replay of a verified entry (ReplayFilePage)
//   /players/ALIAS        a player's results
//   /signup               a new account (unless the admin switched sign-up off)
//   /account              log in; change the alias or the password; log out (here or
//                         everywhere); delete the account
//   /style.css            the pages' one stylesheet
//
// Every page is rendered here, without JavaScript. Each page (or family) has its own file
// pair with plain functions from a request to a reply; this file holds what they share (the
// context and the options) and registers them with the router. Depends on the storage, the
// accounts (hasher, authenticator), the HTTP layer's messages and router.
#pragma once

#include <cstdint>
#include <memory>

#include "server/http/HttpMessage.h"
#include "server/web/WebSessions.h"

class Authenticator;
class Clock;
class CountedTable;
class PasswordHasher;
class ReplayStore;
class Router;
class Storage;

struct WebOptions {
    static constexpr int kDefaultTablePageSize = 100;
    static constexpr int64_t kDefaultEndedDays = 30;

    bool signupOpen = true;  // false: only the admin creates accounts (--no-signup)
    bool https = false;      // the site is reached over https (a proxy in front): Secure cookies
    int tablePageSize = kDefaultTablePageSize;  // rows of a table page
    int64_t endedDays = kDefaultEndedDays;      // how long an ended tournament stays on "/"
    int64_t sessionSeconds = WebSessionSettings::kDefaultSessionSeconds;   // from the log-in
    int64_t sessionIdleSeconds = WebSessionSettings::kDefaultIdleSeconds;  // without a request
};

// What every page handler reads.
struct WebContext {
    Storage& storage;
    const Clock& clock;
    const PasswordHasher& hasher;
    Authenticator& logins;
    const WebSessions& sessions;
    WebOptions options;
    const CountedTable* table = nullptr;  // the tables as their replay modes count them
    ReplayStore* replays = nullptr;       // null: the server keeps no replays
};

class WebSite {
public:
    // Everything given must outlive the site.
    WebSite(Storage& storage, const Clock& clock, const PasswordHasher& hasher, Authenticator& logins,
            WebOptions options);
    ~WebSite();

    // The pages count and mark games by the tournaments' replay modes and give the verified
    // entries' replays (before Register; `replays` outlives the site).
    void UseReplays(ReplayStore& replays);
    // Adds every page to the router.
    void Register(Router& router) const;

private:
    std::unique_ptr<WebSessions> m_sessions;
    std::unique_ptr<CountedTable> m_table;
    std::unique_ptr<WebContext> m_context;
};
