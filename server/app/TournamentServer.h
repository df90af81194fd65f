// TournamentServer: the running server assembled from its parts.
//
// Storage (given), password hasher, verification cache, authenticator, the protocol handler,
// the web pages, the router and the HTTP server. `serve` builds one from its flags; the tests
// build one on a free loopback port with their own clock and game checker. Further pages can
// be added to Routes() before Start. With ServerOptions::metricsListen a second, separate HTTP
// server answers GET /metrics (ServerMetrics) there, so that the metrics are never on the
// public address; add further gauges to Metrics() before Start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/accounts/Authenticator.h"
#include "server/accounts/PasswordHasher.h"
#include "server/http/HttpServer.h"
#include "server/protocol/TourProtocol.h"
#include "server/web/WebSite.h"

class Clock;
class ReplayStore;
class RequestLog;
class Router;
class ServerMetrics;
class Storage;
class VerifyCache;

struct ServerOptions {
    // A day: a player's synchronisations cost one argon2id a day, not one each. Safe because an
    // entry is only a keyed hash of the name and the password and holds the account's stored
    // hash: a changed password (any process's) misses, a removed account is never looked up,
    // and lockouts and admin locks are checked on every request, hit or miss (VerifyCache.h).
    static constexpr int64_t kDefaultVerifyCacheSeconds = 24 * 60 * 60;
    static constexpr size_t kVerifyCacheCapacity = 100000;

    std::string listen = "127.0.0.1:8080";
    std::string metricsListen;  // "HOST:PORT" for /metrics; empty: none
    HttpLimits http;
    LockoutPolicy lockout;
    ProtocolSettings protocol;
    HashCost hashCost = HashCost::Interactive();
    int64_t verifyCacheSeconds = kDefaultVerifyCacheSeconds;  // 0 turns the cache off
    WebOptions web;
};

class TournamentServer {
public:
    // Everything given must outlive the server; the log may be null.
    TournamentServer(Storage& storage, const Clock& clock, GameChecker checker, const ServerOptions& options,
                     RequestLog* log);
    ~TournamentServer();

    // The router, for adding pages before Start.
    Router& Routes();
    // Takes, verifies and shows replays (before Start; `replays` outlives the server); `queued`
    // is told of every replay queued (the verifier pool's Wake).
    void UseReplays(ReplayStore& replays, std::function<void()> queued);
    // Starts listening; false and *error when it cannot.
    bool Start(std::string* error);
    uint16_t Port() const;
    // The metrics listener's port (0 when there is none).
    uint16_t MetricsPort() const;
    ServerMetrics& Metrics();
    // Ends the serving gently (HttpServer::Drain); Stop must follow.
    DrainEnd Drain(int64_t timeoutMs);
    void Stop();
    HttpServer& Http();
    // For pages that make or check passwords (sign-up, log-in): the server's hash cost and
    // the same lockout as the protocol's.
    const PasswordHasher& Hasher() const;
    Authenticator& Logins();

private:
    std::unique_ptr<PasswordHasher> m_hasher;
    std::unique_ptr<VerifyCache> m_cache;
    std::unique_ptr<Authenticator> m_authenticator;
    std::unique_ptr<TourProtocol> m_protocol;
    std::unique_ptr<WebSite> m_web;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<HttpServer> m_http;
    std::unique_ptr<ServerMetrics> m_metrics;
    std::unique_ptr<Router> m_metricsRouter;
    std::unique_ptr<HttpServer> m_metricsHttp;
    std::string m_listen;
    std::string m_metricsListen;
};
