// TournamentServer: wiring the parts together.
#include "server/app/TournamentServer.h"

#include "server/accounts/VerifyCache.h"
#include "server/http/Router.h"

TournamentServer::TournamentServer(Storage& storage, const Clock& clock, GameChecker checker,
                                   const ServerOptions& options, RequestLog* log)
    : m_hasher(std::make_unique<PasswordHasher>(options.hashCost)),
      m_cache(std::make_unique<VerifyCache>(options.verifyCacheSeconds, ServerOptions::kVerifyCacheCapacity)),
      m_authenticator(std::make_unique<Authenticator>(storage, *m_hasher, *m_cache, clock, options.lockout)),
      m_protocol(std::make_unique<TourProtocol>(storage, *m_authenticator, clock, std::move(checker),
                                                options.protocol)),
      m_web(std::make_unique<WebSite>(storage, clock, *m_hasher, *m_authenticator, options.web)),
      m_router(std::make_unique<Router>()),
      m_listen(options.listen) {
    m_protocol->Register(*m_router);
    m_web->Register(*m_router);
    m_http = std::make_unique<HttpServer>(*m_router, options.http, log);
}

TournamentServer::~TournamentServer() {
    Stop();
}

Router& TournamentServer::Routes() {
    return *m_router;
}

void TournamentServer::UseReplays(ReplayStore& replays, std::function<void()> queued) {
    m_protocol->UseReplays(replays, std::move(queued));
    m_web->UseReplays(replays);
}

bool TournamentServer::Start(std::string* error) {
    return m_http->Start(m_listen, error);
}

uint16_t TournamentServer::Port() const {
    return m_http->Port();
}

DrainEnd TournamentServer::Drain(int64_t timeoutMs) {
    return m_http->Drain(timeoutMs);
}

void TournamentServer::Stop() {
    if (m_http) m_http->Stop();
}

HttpServer& TournamentServer::Http() {
    return *m_http;
}

const PasswordHasher& TournamentServer::Hasher() const {
    return *m_hasher;
}

Authenticator& TournamentServer::Logins() {
    return *m_authenticator;
}
