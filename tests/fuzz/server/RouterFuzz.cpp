// RouterFuzz: routes arbitrary requests (method, path, query, headers, body) through the
// server's router, twice: through the real server's routes with its real handlers (storage on
// an SQLite file, the real game checks, one account and one running tournament), and through
// a router of exact and prefix routes checked against a plain search for the route that must
// win. Every request must get an answer with a valid status, never crash or read out of
// bounds; a refusal is 404 or 405, and a 405 names the methods the path takes.
// Input layout: lines (LF-ended): the method, the path, the query, then header lines
// "name:value" up to an empty line; the rest is the body.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/accounts/PasswordHasher.h"
#include "server/app/TournamentServer.h"
#include "server/check/GameCheck.h"
#include "server/common/Clock.h"
#include "server/http/Router.h"
#include "server/storage/Storage.h"
#include "server/storage/StorageFactory.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// 2026-12-01 12:00:00 UTC, within the tournament below.
constexpr int64_t kNow = 1796126400;

struct RealServer {
    std::string folder =
        (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/routerfuzz-XXXXXX");
    ManualClock clock{kNow};
    std::unique_ptr<Storage> storage;
    std::unique_ptr<TournamentServer> server;

    RealServer() {
        Check(mkdtemp(folder.data()) != nullptr);
        std::string error;
        storage = OpenStorage(folder + "/server.sqlite3", &error);
        Check(storage != nullptr);
        ServerOptions options;
        options.listen = "127.0.0.1:0";
        options.hashCost = HashCost::Minimum();
        // So that the fuzzer's guesses never lock the account, the address or the sign-ups.
        options.lockout.failures = 1000000;
        options.lockout.strangerFailures = 1000000;
        options.lockout.addressFailures = 1000000;
        options.lockout.signups = 1000000;
        server = std::make_unique<TournamentServer>(*storage, clock, CheckGame, options, nullptr);
        const PasswordHasher hasher(HashCost::Minimum());
        Account account;
        account.name = "bob";
        account.alias = "Bob";
        account.passwordHash = hasher.Hash("secret");
        account.createdUtc = kNow;
        int64_t id = 0;
        storage->CreateAccount(account, &id);
        Tournament tournament;
        tournament.title = "Cup";
        tournament.startUtc = kNow - 3600;
        tournament.endUtc = kNow + 86400;
        tournament.seed = 77;
        storage->CreateTournament(tournament);
    }
    ~RealServer() {
        server.reset();
        storage.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The test router's routes: (method, path, prefix).
struct TestRoute {
    const char* method;
    const char* path;
    bool prefix;
};
constexpr TestRoute kRoutes[] = {
    {"GET", "/", false},
    {"POST", "/tamon/taGamePort.jsp", false},
    {"GET", "/tournaments/", true},
    {"POST", "/tournaments/", true},
    {"GET", "/tournaments/1", false},
    {"GET", "/t", true},
    {"DELETE", "/tournaments/1/x", true},
};

Router& TestRouter() {
    static Router router = [] {
        Router r;
        for (size_t i = 0; i < std::size(kRoutes); ++i) {
            HttpHandler handler = [i](const HttpRequest&) { return HttpReply::Text(200, std::to_string(i)); };
            if (kRoutes[i].prefix)
                r.AddPrefix(kRoutes[i].method, kRoutes[i].path, handler);
            else
                r.Add(kRoutes[i].method, kRoutes[i].path, handler);
        }
        return r;
    }();
    return router;
}

// The route that must answer: the exact path first, else the longest prefix; then the method
// (HEAD is answered as GET). -1 for none; *pathKnown says whether any route took the path.
int ExpectedRoute(const std::string& method, const std::string& path, bool* pathKnown) {
    const TestRoute* best = nullptr;
    for (const TestRoute& route : kRoutes) {
        const std::string routePath = route.path;
        const bool matches = route.prefix ? path.rfind(routePath, 0) == 0 : path == routePath;
        if (!matches) continue;
        if (!best || (best->prefix && !route.prefix) ||
            (best->prefix && route.prefix && routePath.size() > std::string(best->path).size()))
            best = &route;
    }
    *pathKnown = best != nullptr;
    if (!best) return -1;
    int headAsGet = -1;
    for (size_t i = 0; i < std::size(kRoutes); ++i) {
        const TestRoute& route = kRoutes[i];
        if (std::string(route.path) != best->path || route.prefix != best->prefix) continue;
        if (method == route.method) return static_cast<int>(i);
        if (method == "HEAD" && std::string(route.method) == "GET" && headAsGet < 0)
            headAsGet = static_cast<int>(i);
    }
    return headAsGet;
}

std::string NextLine(const std::string& input, size_t* pos) {
    const size_t end = input.find('\n', *pos);
    std::string line = input.substr(*pos, end == std::string::npos ? std::string::npos : end - *pos);
    *pos = end == std::string::npos ? input.size() : end + 1;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RealServer real;
    const std::string input(reinterpret_cast<const char*>(data), size);
    HttpRequest request;
    size_t pos = 0;
    request.method = NextLine(input, &pos);
    request.path = NextLine(input, &pos);
    request.query = NextLine(input, &pos);
    while (pos < input.size()) {
        const std::string line = NextLine(input, &pos);
        if (line.empty()) break;
        const size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        request.headers.emplace_back(name, colon == std::string::npos ? "" : line.substr(colon + 1));
    }
    request.body = input.substr(pos);
    request.clientAddress = "127.0.0.1";

    HttpReply reply = real.server->Routes().Route(request);
    // As the server does: a handler that needs a password hash runs again on the hashing lane.
    if (reply.rerunOnHashingLane) {
        request.lane = HandlerLane::kHashing;
        reply = real.server->Routes().Route(request);
        Check(!reply.rerunOnHashingLane);
    }
    Check(reply.status >= 100 && reply.status <= 599);

    HttpReply refusal;
    const HttpHandler* handler = TestRouter().Find(request.method, request.path, &refusal);
    bool pathKnown = false;
    const int expected = ExpectedRoute(request.method, request.path, &pathKnown);
    if (expected >= 0) {
        Check(handler != nullptr);
        Check((*handler)(request).body == std::to_string(expected));
    } else {
        Check(handler == nullptr);
        Check(refusal.status == (pathKnown ? 405 : 404));
        if (pathKnown) {
            Check(!refusal.headers.empty() && refusal.headers[0].first == "Allow");
            Check(!refusal.headers[0].second.empty());
        }
    }
    return 0;
}
