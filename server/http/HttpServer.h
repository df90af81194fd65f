// HttpServer: the libmicrohttpd adapter that runs a Router on a listening socket.
//
// libmicrohttpd's internal thread pool on epoll accepts, reads and writes; HTTP/1.1 keep-alive
// lets a client send many requests on one connection. The adapter applies the limits below,
// turns each complete request into an HttpRequest, runs its handler on the pool thread, queues
// the reply and writes one request-log line. Refusals are short plain-text replies: 404 and
// 405 from the router, 413 for a body over the limit (answered before the body is read when
// Content-Length says so), 503 for a connection over a connection limit. A watchdog closes
// connections that miss a deadline: a connection that is opened, or has finished a request,
// must send a request line within the idle time-out, and a request must arrive whole within
// the request time limit from its first line (so a client that drips a header byte by byte is
// cut off, as well as one that sends nothing). A handler that needs a password hash answers
// HttpReply::RerunOnHashingLane(): the connection is suspended, the handler runs again on the
// HashingLane's threads, and the connection is resumed with its reply, so that the pool
// threads never wait for argon2id; likewise every request with a handler runs on a database
// worker (HttpLimits::databaseWorkers), so a pool thread only reads and writes. Every reply
// carries the request's id (X-Request-Id, see RequestIds), also in its log line. With
// HttpLimits::tls the server speaks HTTPS only (libmicrohttpd's GnuTLS). Behind a trusted proxy
// (HttpLimits::trustedProxies) the request's client address is the one the proxy forwards. Drain ends the
// serving gently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "server/http/TrustedProxies.h"

class Router;
class RequestLog;
class ServerMetrics;
class TlsCredentials;

struct HttpLimits {
    static constexpr size_t kDefaultMaxBodyBytes = 64 * 1024;
    static constexpr unsigned kDefaultMaxConnections = 1024;
    static constexpr unsigned kDefaultMaxConnectionsPerAddress = 64;
    static constexpr int64_t kDefaultIdleTimeoutMs = 30 * 1000;
    static constexpr int64_t kDefaultRequestTimeoutMs = 10 * 1000;

    size_t maxBodyBytes = kDefaultMaxBodyBytes;
    unsigned maxConnections = kDefaultMaxConnections;
    unsigned maxConnectionsPerAddress = kDefaultMaxConnectionsPerAddress;
    int64_t idleTimeoutMs = kDefaultIdleTimeoutMs;
    int64_t requestTimeoutMs = kDefaultRequestTimeoutMs;
    unsigned threads = 0;  // pool threads; 0: one per processor (at least 2)
    // The hashing lane: requests whose handler asks for it (a login that needs argon2id) are
    // suspended and run on these threads; over the queue they are answered 503.
    static constexpr unsigned kDefaultHashingThreads = 8;
    static constexpr size_t kDefaultMaxHashingQueue = 256;
    // One client address's jobs on the lane, waiting or running: the lane serves addresses in
    // turns, and this bound keeps one address from filling the queue.
    static constexpr size_t kDefaultMaxHashingPerAddress = 16;
    unsigned hashingThreads = kDefaultHashingThreads;
    size_t maxHashingQueue = kDefaultMaxHashingQueue;
    size_t maxHashingPerAddress = kDefaultMaxHashingPerAddress;
    // The longest a request is let wait for the lane at its recent rate; beyond, 503 at once, so
    // that no connection is held longer than a client may be expected to wait and no password
    // is verified for a client that has given up (the game sends it again next time).
    static constexpr int64_t kDefaultMaxHashingWaitMs = 5000;
    int64_t maxHashingWaitMs = kDefaultMaxHashingWaitMs;
    // The database workers: every request with a handler is suspended and run on one of
    // these, so that a handler waiting on the database never holds up the other connections of
    // a pool thread; over the queue it is answered 503. 0: handlers run on the pool threads.
    static constexpr unsigned kDefaultDatabaseWorkers = 16;
    static constexpr size_t kDefaultMaxDatabaseQueue = 1024;
    unsigned databaseWorkers = kDefaultDatabaseWorkers;
    size_t maxDatabaseQueue = kDefaultMaxDatabaseQueue;
    // Peers whose X-Forwarded-For / X-Real-IP name the client (a proxy in front); empty: none.
    TrustedProxies trustedProxies;
    // HTTPS with this certificate and key; null: plain HTTP.
    std::shared_ptr<const TlsCredentials> tls;
};

// How a drain ended: every connection closed, or the time ran out and the rest were cut.
enum class DrainEnd { kDrained, kTimedOut };

class HttpServer {
public:
    // The router and the log must outlive the server; the log may be null.
    HttpServer(const Router& router, const HttpLimits& limits, RequestLog* log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on "HOST:PORT" (port 0: any free port) and starts serving. False and *error
    // when the address is malformed or cannot be listened on.
    bool Start(const std::string& listen, std::string* error);
    // The port listened on (useful after port 0).
    uint16_t Port() const;
    // Stops accepting (the listening socket is closed, so new connections are refused),
    // answers every request already begun and closes each connection after its reply
    // (`Connection: close`) or, when it waits between requests, at once; returns when none is
    // left or after timeoutMs. Stop must follow. Called from one thread, not with Stop.
    DrainEnd Drain(int64_t timeoutMs);
    // Stops accepting, closes every connection and joins the threads. Also done on destruction.
    void Stop();
    // Connections open right now.
    unsigned OpenConnections() const;
    // Counts every answered request in `metrics` (which must outlive the server); before Start.
    void SetMetrics(ServerMetrics* metrics);
    // Requests waiting for a database worker right now.
    size_t DatabaseQueue() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
