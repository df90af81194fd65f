// HttpServer: libmicrohttpd callbacks, connection accounting, deadlines and the request log.
//
// Sections: connection accounting (notify callback) - deadlines (watchdog thread) - requests
// (URI, access and completion callbacks) - start, drain and stop.
#include "server/http/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "server/http/HashingLane.h"
#include "server/http/HttpMessage.h"
#include "server/http/ListenAddress.h"
#include "server/http/RequestIds.h"
#include "server/http/RequestLog.h"
#include "server/http/Router.h"
#include "server/http/ServerMetrics.h"
#include "server/http/TlsCredentials.h"

namespace {

// How often the watchdog looks at the deadlines.
constexpr auto kWatchdogTick = std::chrono::milliseconds(50);
// A deadline of 0 means none (the handler is running).
constexpr int64_t kNoDeadline = 0;
// The database lane refuses no job for the time it would wait (the request deadline covers that).
constexpr int64_t kNoLaneWaitBound = std::numeric_limits<int64_t>::max();

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (!address) return text;
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        // An IPv4 client on a dual-stack socket is shown as the IPv4 address it is.
        std::string shown = text;
        if (shown.rfind("::ffff:", 0) == 0 && shown.find('.') != std::string::npos) return shown.substr(7);
    }
    return text;
}

// Whether a connection is between requests (where a drain may close it) or in one.
enum class ConnectionPhase { kWaiting, kInRequest };

// One open connection, as the accounting and the watchdog see it.
struct Connection {
    int fd = -1;
    std::string address;
    std::atomic<int64_t> deadlineMs{kNoDeadline};
    // Written on the connection's thread, read by the watchdog during a drain.
    std::atomic<ConnectionPhase> phase{ConnectionPhase::kWaiting};
    bool counted = false;
};

// One request while it is being received and answered.
struct RequestState {
    std::string uri;
    std::string clientAddress;  // once the headers are in (see TrustedProxies)
    std::string requestId;      // likewise (see RequestIds)
    int64_t startUs = 0;
    bool begun = false;
    bool tooLarge = false;
    std::string body;
    // While the connection is suspended for a lane (the database workers, then perhaps the
    // hashing lane). Handshake: the lane's thread stores the reply under laneMutex and then
    // resumes the connection; libmicrohttpd then calls the access callback again on the
    // connection's own thread, which takes the reply under the same mutex. onLane is read and
    // written only on the connection's thread, and by no one while the connection is
    // suspended (the lane's thread touches only laneReply, under the mutex).
    bool onLane = false;
    std::mutex laneMutex;
    std::optional<HttpReply> laneReply;
};

// The whole reply to a connection over a limit, written before the connection is closed.
const std::string& BusyReply() {
    static const std::string reply = [] {
        const std::string body = "too many connections\n";
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; "
               "charset=utf-8\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }();
    return reply;
}

// Why the request's framing is refused, or null. A request with both Content-Length and
// Transfer-Encoding could be read one way here and another way by a proxy in front, which
// would let a second request hide in the first one's body; HTTP/1.1 requires a Host.
const char* FramingProblem(MHD_Connection* mhd, const char* version) {
    bool length = MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    bool transfer = MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    if (length && transfer) return "both Content-Length and Transfer-Encoding\n";
    if (version && std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0 &&
        !MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST)) {
        return "no Host header\n";
    }
    return nullptr;
}

}  // namespace

struct HttpServer::Impl {
    const Router& router;
    HttpLimits limits;
    RequestLog* log;
    MHD_Daemon* daemon = nullptr;
    int listenFd = -1;
    uint16_t port = 0;

    mutable std::mutex mutex;            // guards connections, perAddress and the shutdowns
    std::condition_variable closedWake;  // under mutex: a connection was closed (for Drain)
    std::unordered_set<Connection*> connections;
    std::unordered_map<std::string, unsigned> perAddress;
    unsigned counted = 0;

    std::mutex watchMutex;
    std::condition_variable watchWake;
    bool watchStop = false;
    std::thread watchdog;

    std::unique_ptr<HashingLane> lane;
    // The database workers (null: handlers run on the pool threads). A request with a handler
    // is suspended and run here, so a handler that waits on the database holds a worker, never
    // a pool thread and the other connections it serves.
    std::unique_ptr<HashingLane> databaseLane;
    ServerMetrics* metrics = nullptr;  // set before Start, may be null
    RequestIds requestIds;
    // The TLS key and certificate libmicrohttpd is started with (kept until Stop).
    std::shared_ptr<const TlsCredentials> tls;
    // Set once by Drain; from then on every reply closes its connection and the watchdog
    // closes the connections that wait between requests.
    std::atomic<bool> draining{false};

    Impl(const Router& r, const HttpLimits& l, RequestLog* g) : router(r), limits(l), log(g) {}

    // --- connection accounting --------------------------------------------------------

    void Opened(MHD_Connection* mhd, void** socketContext) {
        auto* connection = new Connection;
        const MHD_ConnectionInfo* fdInfo = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* addressInfo =
            MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        connection->fd = fdInfo ? fdInfo->connect_fd : -1;
        connection->address = AddressText(addressInfo ? addressInfo->client_addr : nullptr);
        *socketContext = connection;
        std::lock_guard<std::mutex> lock(mutex);
        connections.insert(connection);
        unsigned& fromAddress = perAddress[connection->address];
        if (counted >= limits.maxConnections || fromAddress >= limits.maxConnectionsPerAddress) {
            // Over a limit: a short refusal, then the connection is closed unread.
            if (connection->fd >= 0) {
                const std::string& busy = BusyReply();
                (void)!send(connection->fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                shutdown(connection->fd, SHUT_RDWR);
            }
            if (fromAddress == 0) perAddress.erase(connection->address);
            return;
        }
        connection->counted = true;
        ++counted;
        ++fromAddress;
        connection->deadlineMs = SteadyMs() + limits.idleTimeoutMs;
    }

    void Closed(void** socketContext) {
        auto* connection = static_cast<Connection*>(*socketContext);
        if (!connection) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            connections.erase(connection);
            if (connection->counted) {
                --counted;
                auto found = perAddress.find(connection->address);
                if (found != perAddress.end() && --found->second == 0) perAddress.erase(found);
            }
        }
        closedWake.notify_all();
        *socketContext = nullptr;
        delete connection;
    }

    static Connection* Of(MHD_Connection* mhd) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    // --- deadlines ----------------------------------------------------------------------

    // Shuts down every connection past its deadline; libmicrohttpd then sees the end of the
    // stream and closes it. The close notification takes the same lock before the socket is
    // closed, so a number shut down here is never one already given to a new connection.
    void Watch() {
        std::unique_lock<std::mutex> wait(watchMutex);
        while (!watchStop) {
            watchWake.wait_for(wait, kWatchdogTick);
            int64_t now = SteadyMs();
            bool closeWaiting = draining.load();
            std::lock_guard<std::mutex> lock(mutex);
            for (Connection* connection : connections) {
                if (connection->fd < 0) continue;
                int64_t deadline = connection->deadlineMs.load();
                if ((deadline != kNoDeadline && deadline <= now) ||
                    (closeWaiting && WaitsWithNothingSent(*connection))) {
                    shutdown(connection->fd, SHUT_RDWR);
                    connection->deadlineMs = kNoDeadline;
                }
            }
        }
    }

    // Between requests, with no byte of a next one in the socket: closing it loses nothing.
    // (A request whose bytes arrive after this look is lost as on any keep-alive close.)
    static bool WaitsWithNothingSent(const Connection& connection) {
        if (connection.phase.load() != ConnectionPhase::kWaiting) return false;
        int pending = 0;
        return ioctl(connection.fd, FIONREAD, &pending) == 0 && pending == 0;
    }

    // --- requests -----------------------------------------------------------------------

    void* RequestBegins(const char* uri, MHD_Connection* mhd) {
        auto* state = new RequestState;
        state->uri = uri ? uri : "";
        state->startUs = SteadyUs();
        if (Connection* connection = Of(mhd)) {
            connection->phase = ConnectionPhase::kInRequest;
            connection->deadlineMs = SteadyMs() + limits.requestTimeoutMs;
        }
        return state;
    }

    // Every X-Forwarded-For header, joined as one list (a proxy may add its own header).
    static MHD_Result JoinForwardedFor(void* cls, MHD_ValueKind, const char* key, const char* value) {
        auto* joined = static_cast<std::string*>(cls);
        if (key && value && strcasecmp(key, "X-Forwarded-For") == 0) {
            if (!joined->empty()) joined->append(",");
            joined->append(value);
        }
        return MHD_YES;
    }

    std::string ClientAddressOf(MHD_Connection* mhd, const Connection* connection) const {
        std::string peer = connection ? connection->address : "?";
        if (limits.trustedProxies.Empty()) return peer;
        std::string forwardedFor;
        MHD_get_connection_values(mhd, MHD_HEADER_KIND, &Impl::JoinForwardedFor, &forwardedFor);
        const char* realIp = MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, "X-Real-IP");
        return limits.trustedProxies.ClientAddress(peer, forwardedFor, realIp ? realIp : "");
    }

    // A trusted proxy's X-Request-Id when it is a plain token, else one of our own.
    std::string RequestIdOf(MHD_Connection* mhd, const Connection* connection) {
        if (connection && !limits.trustedProxies.Empty() &&
            limits.trustedProxies.Contains(connection->address)) {
            const char* incoming = MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, "X-Request-Id");
            return requestIds.For(incoming ? incoming : "");
        }
        return requestIds.Next();
    }

    MHD_Result Queue(MHD_Connection* mhd, RequestState* state, HttpReply reply, bool close) {
        MHD_Response* response =
            MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
        MHD_add_response_header(response, "Cache-Control", "no-store");
        for (const auto& [name, value] : reply.headers) {
            MHD_add_response_header(response, name.c_str(), value.c_str());
        }
        if (!state->requestId.empty())
            MHD_add_response_header(response, "X-Request-Id", state->requestId.c_str());
        if (close || draining.load()) MHD_add_response_header(response, "Connection", "close");
        MHD_Result queued = MHD_queue_response(mhd, static_cast<unsigned>(reply.status), response);
        MHD_destroy_response(response);
        Connection* connection = Of(mhd);
        if (connection) connection->deadlineMs = SteadyMs() + limits.requestTimeoutMs;
        double milliseconds = static_cast<double>(SteadyUs() - state->startUs) / 1000.0;
        if (log) {
            std::string shown = !state->clientAddress.empty() ? state->clientAddress
                                : connection                  ? connection->address
                                                              : "?";
            log->Write(shown, reply, milliseconds, state->requestId);
        }
        if (metrics) metrics->CountRequest(reply.logCmd, reply.logState, reply.status, milliseconds / 1000.0);
        return queued;
    }

    static MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
        auto* request = static_cast<HttpRequest*>(cls);
        std::string name = key ? key : "";
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        request->headers.emplace_back(std::move(name), value ? value : "");
        return MHD_YES;
    }

    MHD_Result Access(MHD_Connection* mhd, const char* method, const char* version, const char* uploadData,
                      size_t* uploadSize, void** requestContext) {
        auto* state = static_cast<RequestState*>(*requestContext);
        if (!state) return MHD_NO;
        std::string path = state->uri.substr(0, state->uri.find('?'));
        if (!state->begun) {
            state->begun = true;
            state->clientAddress = ClientAddressOf(mhd, Of(mhd));
            state->requestId = RequestIdOf(mhd, Of(mhd));
            if (const char* problem = FramingProblem(mhd, version)) {
                // Answered before any of the body is read, and the connection closed: whatever
                // follows on it is never taken for a request.
                HttpReply refusal = HttpReply::Text(400, problem);
                refusal.logCmd = std::string(method) + " " + path;
                refusal.logState = "400";
                return Queue(mhd, state, std::move(refusal), true);
            }
            HttpReply refusal;
            if (!router.Find(method, path, &refusal)) {
                refusal.logCmd = std::string(method) + " " + path;
                refusal.logState = std::to_string(refusal.status);
                return Queue(mhd, state, std::move(refusal), true);
            }
            const char* length =
                MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            if (length &&
                (std::strlen(length) > 18 || std::strtoull(length, nullptr, 10) > limits.maxBodyBytes)) {
                return TooLarge(mhd, state, path);
            }
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            if (!state->tooLarge && state->body.size() + *uploadSize > limits.maxBodyBytes) {
                state->tooLarge = true;
                state->body.clear();
                state->body.shrink_to_fit();
            }
            if (!state->tooLarge) state->body.append(uploadData, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        if (state->tooLarge) return TooLarge(mhd, state, path);

        if (state->onLane) {
            // Resumed: the lane's reply is ready.
            state->onLane = false;
            HttpReply reply;
            {
                std::lock_guard<std::mutex> lock(state->laneMutex);
                reply = std::move(*state->laneReply);
                state->laneReply.reset();
            }
            return Queue(mhd, state, std::move(reply), false);
        }

        HttpRequest request;
        request.method = method;
        request.path = path;
        size_t question = state->uri.find('?');
        if (question != std::string::npos) request.query = state->uri.substr(question + 1);
        request.body = std::move(state->body);
        Connection* connection = Of(mhd);
        request.clientAddress = state->clientAddress;
        request.requestId = state->requestId;
        MHD_get_connection_values(mhd, MHD_HEADER_KIND, &Impl::CollectHeader, &request);
        // A running handler is not cut off by the watchdog; its reply gets the full limit.
        if (connection) connection->deadlineMs = kNoDeadline;
        if (databaseLane) return ToDatabaseLane(mhd, state, std::move(request));
        HttpReply reply = RouteSafely(request);
        if (reply.rerunOnHashingLane) return ToHashingLane(mhd, state, std::move(request));
        return Queue(mhd, state, std::move(reply), false);
    }

    HttpReply RouteSafely(const HttpRequest& request) {
        try {
            return router.Route(request);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "HTTP: handler for %s failed (id=%s): %s\n", request.path.c_str(),
                         request.requestId.c_str(), failure.what());
            if (metrics) metrics->CountHandlerFailure();
            HttpReply reply = HttpReply::Text(500, "internal error\n");
            reply.logCmd = request.path;
            reply.logState = "500";
            return reply;
        }
    }

    // Stores a lane's reply and resumes the connection (see RequestState).
    static void Finish(MHD_Connection* mhd, RequestState* state, HttpReply reply) {
        {
            std::lock_guard<std::mutex> lock(state->laneMutex);
            state->laneReply = std::move(reply);
        }
        MHD_resume_connection(mhd);
    }

    static HttpReply Busy(const HttpRequest& refused, const char* why) {
        HttpReply reply = HttpReply::Text(503, why);
        reply.logCmd = refused.path;
        reply.logState = "503";
        return reply;
    }

    // Runs the handler again on the hashing lane and resumes the connection with its reply.
    // The connection is suspended already; called on a pool thread or a database worker.
    void PostToHashingLane(MHD_Connection* mhd, RequestState* state, HttpRequest request) {
        request.lane = HandlerLane::kHashing;
        bool posted = lane->Post(request.clientAddress, [this, mhd, state, request](LaneRun run) {
            Finish(mhd, state,
                   run == LaneRun::kRun ? RouteSafely(request)
                                        : Busy(request, "busy: too many password checks waiting\n"));
        });
        if (!posted) Finish(mhd, state, Busy(request, "busy: too many password checks waiting\n"));
    }

    // Suspends the connection and runs the request's handler again on the hashing lane.
    MHD_Result ToHashingLane(MHD_Connection* mhd, RequestState* state, HttpRequest request) {
        state->onLane = true;
        MHD_suspend_connection(mhd);
        PostToHashingLane(mhd, state, std::move(request));
        return MHD_YES;
    }

    // Suspends the connection and runs the request's handler on a database worker; a handler
    // that asks for the hashing lane goes on there from the worker.
    MHD_Result ToDatabaseLane(MHD_Connection* mhd, RequestState* state, HttpRequest request) {
        state->onLane = true;
        MHD_suspend_connection(mhd);
        bool posted =
            databaseLane->Post(request.clientAddress, [this, mhd, state, request](LaneRun run) mutable {
                if (run != LaneRun::kRun) {
                    Finish(mhd, state, Busy(request, "busy: too many requests waiting\n"));
                    return;
                }
                HttpReply reply = RouteSafely(request);
                if (reply.rerunOnHashingLane) {
                    PostToHashingLane(mhd, state, std::move(request));
                    return;
                }
                Finish(mhd, state, std::move(reply));
            });
        if (!posted) Finish(mhd, state, Busy(request, "busy: too many requests waiting\n"));
        return MHD_YES;
    }

    MHD_Result TooLarge(MHD_Connection* mhd, RequestState* state, const std::string& path) {
        HttpReply reply = HttpReply::Text(413, "request body too large\n");
        reply.logCmd = path;
        reply.logState = "413";
        return Queue(mhd, state, std::move(reply), true);
    }

    void Completed(MHD_Connection* mhd, void** requestContext) {
        delete static_cast<RequestState*>(*requestContext);
        *requestContext = nullptr;
        if (Connection* connection = Of(mhd)) {
            connection->deadlineMs = SteadyMs() + limits.idleTimeoutMs;
            connection->phase = ConnectionPhase::kWaiting;
        }
    }

    // --- libmicrohttpd entry points ---------------------------------------------------

    static void NotifyConnectionCb(void* cls, MHD_Connection* connection, void** socketContext,
                                   MHD_ConnectionNotificationCode code) {
        auto* impl = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            impl->Opened(connection, socketContext);
        } else {
            impl->Closed(socketContext);
        }
    }

    static void* UriLogCb(void* cls, const char* uri, MHD_Connection* connection) {
        return static_cast<Impl*>(cls)->RequestBegins(uri, connection);
    }

    static MHD_Result AccessCb(void* cls, MHD_Connection* connection, const char*, const char* method,
                               const char* version, const char* uploadData, size_t* uploadSize,
                               void** requestContext) {
        return static_cast<Impl*>(cls)->Access(connection, method, version, uploadData, uploadSize,
                                               requestContext);
    }

    static void CompletedCb(void* cls, MHD_Connection* connection, void** requestContext,
                            MHD_RequestTerminationCode) {
        static_cast<Impl*>(cls)->Completed(connection, requestContext);
    }

    static void LoggerCb(void*, const char* format, va_list arguments) {
        std::fputs("HTTP: ", stderr);
        std::vfprintf(stderr, format, arguments);
    }
};

HttpServer::HttpServer(const Router& router, const HttpLimits& limits, RequestLog* log)
    : m_impl(std::make_unique<Impl>(router, limits, log)) {}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Start(const std::string& listen, std::string* error) {
    if (m_impl->daemon) {
        if (error) *error = "HTTP: already started";
        return false;
    }
    std::string why;
    auto address = ListenAddress::Parse(listen, &why);
    if (!address) {
        if (error) *error = "HTTP: the address " + why;
        return false;
    }
    int fd = address->OpenSocket(error);
    if (fd < 0) return false;
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    m_impl->port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    m_impl->listenFd = fd;

    const HttpLimits& limits = m_impl->limits;
    unsigned threads = limits.threads;
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 2u, 64u);
    // libmicrohttpd's own limit sits well above ours, so that a connection over our limit is
    // accepted and answered 503 rather than left waiting in the listen queue.
    unsigned mhdLimit = limits.maxConnections + std::max(64u, limits.maxConnections) + threads;
    unsigned idleSeconds = static_cast<unsigned>(std::max<int64_t>(1, (limits.idleTimeoutMs + 999) / 1000));
    // MHD_USE_ITC: MHD_quiesce_daemon (Drain) needs it with internal threads.
    unsigned flags =
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
    if (bound.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
    // TLS: libmicrohttpd's GnuTLS support, when this build of it has it.
    MHD_OptionItem tlsOptions[] = {
        {MHD_OPTION_END, 0, nullptr}, {MHD_OPTION_END, 0, nullptr}, {MHD_OPTION_END, 0, nullptr}};
    if (limits.tls) {
        if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
            close(fd);
            m_impl->listenFd = -1;
            if (error) *error = "TLS: this libmicrohttpd is built without TLS support";
            return false;
        }
        flags |= MHD_USE_TLS;
        m_impl->tls = limits.tls;
        tlsOptions[0] = {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_impl->tls->KeyPem())};
        tlsOptions[1] = {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_impl->tls->CertificatePem())};
    }
    // Before the daemon: its first request may need the lanes.
    m_impl->lane = std::make_unique<HashingLane>(limits.hashingThreads, limits.maxHashingQueue,
                                                 limits.maxHashingPerAddress, limits.maxHashingWaitMs);
    if (limits.databaseWorkers > 0) {
        // Addresses take turns here too, but none is bounded below the whole lane (a proxy in
        // front may be one address: its jobs may fill every worker and the queue), and the
        // request deadline bounds the wait.
        m_impl->databaseLane =
            std::make_unique<HashingLane>(limits.databaseWorkers, limits.maxDatabaseQueue,
                                          limits.maxDatabaseQueue + limits.databaseWorkers, kNoLaneWaitBound);
    }
    m_impl->daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::AccessCb, m_impl.get(), MHD_OPTION_EXTERNAL_LOGGER,
        &Impl::LoggerCb, nullptr, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE, threads,
        MHD_OPTION_CONNECTION_LIMIT, mhdLimit, MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::NotifyConnectionCb, m_impl.get(), MHD_OPTION_URI_LOG_CALLBACK,
        &Impl::UriLogCb, m_impl.get(), MHD_OPTION_NOTIFY_COMPLETED, &Impl::CompletedCb, m_impl.get(),
        MHD_OPTION_ARRAY, tlsOptions, MHD_OPTION_END);
    if (!m_impl->daemon) {
        close(fd);
        m_impl->listenFd = -1;
        m_impl->tls.reset();
        if (m_impl->databaseLane) m_impl->databaseLane->Stop();
        m_impl->lane->Stop();
        if (error) {
            *error = limits.tls ? "TLS: the certificate and key were refused (is the key the certificate's?)"
                                : "HTTP: libmicrohttpd did not start";
        }
        return false;
    }
    m_impl->watchStop = false;
    m_impl->watchdog = std::thread([impl = m_impl.get()] { impl->Watch(); });
    return true;
}

uint16_t HttpServer::Port() const {
    return m_impl->port;
}

DrainEnd HttpServer::Drain(int64_t timeoutMs) {
    Impl& impl = *m_impl;
    if (!impl.daemon) return DrainEnd::kDrained;
    impl.draining = true;
    // libmicrohttpd accepts no more and gives the listening socket back; closed, it refuses
    // new connections at once instead of leaving them in the listen queue.
    MHD_socket quiesced = MHD_quiesce_daemon(impl.daemon);
    if (quiesced == MHD_INVALID_SOCKET) {
        // Still accepting; the connections it takes are closed after their first reply.
        std::fputs("HTTP: the server could not stop accepting; draining anyway\n", stderr);
    } else if (impl.listenFd >= 0) {
        close(impl.listenFd);
        impl.listenFd = -1;
    }
    impl.watchWake.notify_all();
    // The requests in flight finish on their own threads (the hashing lane's too); each reply
    // closes its connection, and Closed wakes this wait.
    std::unique_lock<std::mutex> lock(impl.mutex);
    bool drained = impl.closedWake.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(0, timeoutMs)),
                                            [&impl] { return impl.connections.empty(); });
    return drained ? DrainEnd::kDrained : DrainEnd::kTimedOut;
}

void HttpServer::Stop() {
    if (!m_impl->daemon) return;
    {
        std::lock_guard<std::mutex> lock(m_impl->watchMutex);
        m_impl->watchStop = true;
    }
    m_impl->watchWake.notify_all();
    if (m_impl->watchdog.joinable()) m_impl->watchdog.join();
    // Every suspended connection is resumed (answered, or refused as cancelled) before the
    // daemon stops: libmicrohttpd must not be stopped with a connection suspended. The
    // database workers first: a running one may still hand its request to the hashing lane.
    if (m_impl->databaseLane) m_impl->databaseLane->Stop();
    m_impl->lane->Stop();
    MHD_stop_daemon(m_impl->daemon);
    m_impl->daemon = nullptr;
    if (m_impl->listenFd >= 0) close(m_impl->listenFd);
    m_impl->listenFd = -1;
}

void HttpServer::SetMetrics(ServerMetrics* metrics) {
    m_impl->metrics = metrics;
}

size_t HttpServer::DatabaseQueue() const {
    return m_impl->databaseLane ? m_impl->databaseLane->Waiting() : 0;
}

unsigned HttpServer::OpenConnections() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->counted;
}
