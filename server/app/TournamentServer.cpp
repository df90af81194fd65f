// TournamentServer: wiring the parts together.
#include "server/app/TournamentServer.h"

#include "server/accounts/VerifyCache.h"
#include "server/http/Router.h"
#include "server/http/ServerMetrics.h"
#include "server/storage/Storage.h"
#include "server/verify/ReplayStore.h"

namespace {

// Over TLS the pages are reached over https, whatever --https says.
WebOptions WebOptionsFor(const ServerOptions& options) {
    // Works on a copy, so the caller's options stay as they were. TLS can only switch https on;
    // without TLS the given setting is kept.
    WebOptions web = options.web;
    if (options.http.tls) web.https = true;
    return web;
}

// The metrics listener: small, plain, no request log and not counted itself.
HttpLimits MetricsLimits() {
    HttpLimits limits;
    limits.threads = 2;  // libmicrohttpd warns about a pool of one
    limits.hashingThreads = 1;
    limits.databaseWorkers = 0;
    // Both limits are 16, so a single scraping address may use every connection of this listener.
    limits.maxConnections = 16;
    limits.maxConnectionsPerAddress = 16;
    return limits;
}

}  // namespace

// Members are built in the order the header declares them, not in the order written here. The
// hasher and cache must stay declared before the authenticator, and the authenticator before the
// protocol and the web pages, because each takes references to the earlier ones.
TournamentServer::TournamentServer(Storage& storage, const Clock& clock, GameChecker checker,
                                   const ServerOptions& options, RequestLog* log)
    : m_hasher(std::make_unique<PasswordHasher>(options.hashCost)),
      m_cache(std::make_unique<VerifyCache>(options.verifyCacheSeconds, ServerOptions::kVerifyCacheCapacity)),
      m_authenticator(std::make_unique<Authenticator>(storage, *m_hasher, *m_cache, clock, options.lockout)),
      m_protocol(std::make_unique<TourProtocol>(storage, *m_authenticator, clock, std::move(checker),
                                                options.protocol)),
      m_web(std::make_unique<WebSite>(storage, clock, *m_hasher, *m_authenticator, WebOptionsFor(options))),
      m_router(std::make_unique<Router>()),
      m_metrics(std::make_unique<ServerMetrics>()),
      m_listen(options.listen),
      m_metricsListen(options.metricsListen) {
    // Protocol and pages share one router, and the HTTP server made next serves from it. Nothing
    // listens until Start, which leaves the caller time to add routes and gauges.
    m_protocol->Register(*m_router);
    m_web->Register(*m_router);
    m_http = std::make_unique<HttpServer>(*m_router, options.http, log);
    m_http->SetMetrics(m_metrics.get());

    using Kind = ServerMetrics::Kind;
    // The gauges keep callbacks, not numbers, so the values are fetched anew when the metrics are
    // rendered. The pointer stays good because the storage must outlive the server.
    Storage* pool = &storage;
    m_metrics->Add(Kind::kGauge, "quellorbit_db_pool_in_use", "Database connections leased to a request.",
                   [pool] { return static_cast<double>(pool->Pool().inUse); });
    m_metrics->Add(Kind::kGauge, "quellorbit_db_pool_idle", "Database connections open and idle.",
                   [pool] { return static_cast<double>(pool->Pool().idle); });
    m_metrics->Add(Kind::kGauge, "quellorbit_db_pool_waiting", "Requests waiting for a database connection.",
                   [pool] { return static_cast<double>(pool->Pool().waiting); });
    // The raw pointer is good for the gauges' whole use, as m_http is not replaced after this
    // constructor.
    HttpServer* http = m_http.get();
    m_metrics->Add(Kind::kGauge, "quellorbit_db_workers_queued", "Requests waiting for a database worker.",
                   [http] { return static_cast<double>(http->DatabaseQueue()); });
    m_metrics->Add(Kind::kGauge, "quellorbit_connections_open", "Client connections open.",
                   [http] { return static_cast<double>(http->OpenConnections()); });
    // Replays waiting for the verifier, in every tournament (0 when this server takes none). The
    // store is attached before Start, which starts the threads a scrape runs on.
    m_metrics->Add(Kind::kGauge, "quellorbit_verifications_queued", "Game replays waiting to be verified.",
                   [this] { return m_replays ? static_cast<double>(m_replays->Counts(0).pending) : 0.0; });
}

// Stops the listeners while every part still exists. Members die in reverse order of declaration,
// so m_metrics goes before m_http, which was given a pointer to it.
TournamentServer::~TournamentServer() {
    Stop();
}

Router& TournamentServer::Routes() {
    return *m_router;
}

// The protocol, the pages and the queue gauge must see the same store, so it is passed on to all
// three. `queued` goes to the protocol alone, which takes the replays in.
void TournamentServer::UseReplays(ReplayStore& replays, std::function<void()> queued) {
    m_protocol->UseReplays(replays, std::move(queued));
    m_web->UseReplays(replays);
    m_replays = &replays;
}

bool TournamentServer::Start(std::string* error) {
    if (!m_http->Start(m_listen, error)) return false;
    // The metrics listener after the server it reads: a scrape never meets a half-started one.
    if (!m_metricsListen.empty() && !m_metricsHttp) {
        m_metricsRouter = std::make_unique<Router>();
        ServerMetrics* metrics = m_metrics.get();
        m_metricsRouter->Add("GET", "/metrics", [metrics](const HttpRequest&) {
            HttpReply reply;
            reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
            reply.body = metrics->Render();
            reply.logCmd = "GET /metrics";
            return reply;
        });
        m_metricsHttp = std::make_unique<HttpServer>(*m_metricsRouter, MetricsLimits(), nullptr);
        // If this listener cannot start, the main one is stopped too, so a false result leaves
        // nothing serving. The reset makes MetricsPort give 0 and lets a later Start build the
        // listener again; the prefix tells which of the two addresses failed.
        if (!m_metricsHttp->Start(m_metricsListen, error)) {
            if (error) *error = "metrics: " + *error;
            m_metricsHttp.reset();
            m_http->Stop();
            return false;
        }
    }
    return true;
}

uint16_t TournamentServer::Port() const {
    return m_http->Port();
}

uint16_t TournamentServer::MetricsPort() const {
    return m_metricsHttp ? m_metricsHttp->Port() : 0;
}

ServerMetrics& TournamentServer::Metrics() {
    return *m_metrics;
}

// Drains the main server only. The metrics listener keeps answering until Stop, so the gauges can
// still be read meanwhile.
DrainEnd TournamentServer::Drain(int64_t timeoutMs) {
    return m_http->Drain(timeoutMs);
}

// Runs again from the destructor after an explicit call, so HttpServer::Stop has to bear being
// called twice.
void TournamentServer::Stop() {
    // The metrics listener first: its gauges read the server.
    if (m_metricsHttp) m_metricsHttp->Stop();
    if (m_http) m_http->Stop();
}

// This and the two accessors below hand out references to parts the server owns; they must not be
// used after it is destroyed.
HttpServer& TournamentServer::Http() {
    return *m_http;
}

const PasswordHasher& TournamentServer::Hasher() const {
    return *m_hasher;
}

Authenticator& TournamentServer::Logins() {
    return *m_authenticator;
}
