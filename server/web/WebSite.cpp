// WebSite: the pages' shared context and their routes.
#include "server/web/WebSite.h"

#include "server/http/Router.h"
#include "server/verify/CountedTable.h"
#include "server/web/AccountPage.h"
#include "server/web/HealthPage.h"
#include "server/web/HomePage.h"
#include "server/web/NotFoundPage.h"
#include "server/web/PlayerPage.h"
#include "server/web/SignupPage.h"
#include "server/web/StyleSheet.h"
#include "server/web/TournamentPage.h"

// Builds the context that the page handlers share and binds them to it as routes. The sessions are
// made first, because the context holds a reference to them; the first table has no replay store,
// and UseReplays swaps it for one that has. Register then hands the routes a pointer to the
// context, so the site must live as long as the router may call them.
WebSite::WebSite(Storage& storage, const Clock& clock, const PasswordHasher& hasher, Authenticator& logins,
                 WebOptions options)
    : m_sessions(std::make_unique<WebSessions>(storage, clock,
                                               WebSessionSettings{.sessionSeconds = options.sessionSeconds,
                                                                  .idleSeconds = options.sessionIdleSeconds,
                                                                  .secureCookies = options.https})),
      m_context(
          std::make_unique<WebContext>(WebContext{storage, clock, hasher, logins, *m_sessions, options})) {
    m_table = std::make_unique<CountedTable>(storage, nullptr);
    m_context->table = m_table.get();
}

// Defined here, where CountedTable is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
WebSite::~WebSite() = default;

void WebSite::UseReplays(ReplayStore& replays) {
    m_table = std::make_unique<CountedTable>(m_context->storage, &replays);
    // The assignment above destroyed the former table, so the context must be pointed at the new
    // one.
    m_context->table = m_table.get();
    m_context->replays = &replays;
}

void WebSite::Register(Router& router) const {
    const WebContext* context = m_context.get();
    // Wraps a plain page function into the one-argument handler the router takes. It captures
    // pointers, not a copy of the context.
    auto page = [context](HttpReply (*handler)(const WebContext&, const HttpRequest&)) {
        return [context, handler](const HttpRequest& request) { return handler(*context, request); };
    };
    router.Add("GET", "/", page(HomePage));
    router.Add("GET", "/style.css", StyleSheetReply);
    router.AddPrefix("GET", "/tournaments/", page(TournamentPage));
    router.AddPrefix("GET", "/players/", page(PlayerPage));
    router.Add("GET", "/signup", page(SignupPage));
    router.Add("POST", "/signup", page(SignupPost));
    router.Add("GET", "/account", page(AccountPage));
    router.Add("POST", "/account/login", page(LoginPost));
    router.Add("POST", "/account/logout", page(LogoutPost));
    router.Add("POST", "/account/logout-everywhere", page(LogoutEverywherePost));
    router.Add("POST", "/account/alias", page(AliasPost));
    router.Add("POST", "/account/password", page(PasswordPost));
    router.Add("POST", "/account/delete", page(DeletePost));
    // The load balancer's checks.
    router.Add("GET", "/healthz", HealthzReply);
    router.Add("GET", "/readyz", [context](const HttpRequest&) { return ReadyzReply(context->storage); });
    // Addresses no route knows: the site's own page for people, plain text for other methods.
    router.SetNotFound("GET", page(NotFoundPage));
}
