// FixedReplyServer: the tournament server's HTTP layer alone, for the protocol benchmark's ceiling
// (run by bench/server-protocol.sh).
//
// Depends on qo_server's HTTP layer (HttpServer, Router, RequestLog) and POSIX signals. It
// listens like `quellorbit-server serve` (the same libmicrohttpd thread pool on epoll, the same
// limits, the same per-request bookkeeping and an unwritten request log, as with --quiet) and
// answers every POST to the protocol's path with the constant "STATE=OK%", without reading the
// form, an account, the storage or a game check. It stores nothing and is a program of its
// own, so no flag of the real server can leave it on.
//
//   server_fixed_reply [--listen 127.0.0.1:0] [--threads N] [--max-connections-per-address N]
//
// It prints "serving on ... (port N)" to standard error and runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "server/http/HttpServer.h"
#include "server/http/RequestLog.h"
#include "server/http/Router.h"

namespace {

// The path the game posts to (the protocol's own constant lives in the protocol layer).
constexpr const char* kProtocolPath = "/tamon/taGamePort.jsp";
constexpr const char* kFixedBody = "STATE=OK%";

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:0";
    HttpLimits limits;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (hasValue && std::strcmp(argv[i], "--listen") == 0) {
            listen = argv[++i];
        } else if (hasValue && std::strcmp(argv[i], "--threads") == 0) {
            limits.threads = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (hasValue && std::strcmp(argv[i], "--max-connections-per-address") == 0) {
            limits.maxConnectionsPerAddress = static_cast<unsigned>(std::stoul(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: server_fixed_reply [--listen HOST:PORT] [--threads N] "
                         "[--max-connections-per-address N]\n");
            return 2;
        }
    }

    // The signals are waited for here; the server's threads inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Router router;
    router.Add("POST", kProtocolPath, [](const HttpRequest&) {
        HttpReply reply;
        reply.contentType = "text/plain; charset=ISO-8859-1";
        reply.body = kFixedBody;
        reply.logCmd = "fixed";
        reply.logState = "OK";
        return reply;
    });
    RequestLog log(nullptr);
    HttpServer server(router, limits, &log);
    std::string error;
    if (!server.Start(listen, &error)) {
        std::fprintf(stderr, "server_fixed_reply: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "server_fixed_reply: serving on %s (port %u)\n", listen.c_str(),
                 static_cast<unsigned>(server.Port()));
    int signal = 0;
    while (signal != SIGINT && signal != SIGTERM) sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}
