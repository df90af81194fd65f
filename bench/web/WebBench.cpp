// WebBench: how long the web pages take to answer, through the router as the HTTP layer calls
// them, over a real SQLite file (in /dev/shm when there is one, so that filling it is quick;
// the pages only read). A tournament table of 10,000 games (10,000 players with their best
// game each) beside one of 100, so the growth shows as a ratio measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "server/app/TournamentServer.h"
#include "server/common/Clock.h"
#include "server/http/Router.h"
#include "server/storage/StorageFactory.h"

namespace {

constexpr int64_t kNow = 1796126400;  // 2026-12-01 12:00 UTC

// One database per size, filled once: the tournament of `games` players is its id 1.
struct Site {
    std::filesystem::path dir;
    std::unique_ptr<Storage> storage;
    ManualClock clock{kNow};
    std::unique_ptr<TournamentServer> server;

    explicit Site(int games) {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        dir = base / ("qo-web-bench-" + std::to_string(getpid()) + "-" + std::to_string(games));
        std::filesystem::create_directories(dir);
        std::string error;
        storage = OpenStorage((dir / "bench.sqlite3").string(), &error);
        if (!storage) throw std::runtime_error(error);
        Tournament tournament;
        tournament.title = "Weekly cup & friends";
        tournament.startUtc = kNow - 3 * 86400;
        tournament.endUtc = kNow + 4 * 86400;
        int64_t tourId = storage->CreateTournament(tournament);
        for (int i = 0; i < games; ++i) {
            Account account;
            account.name = "player" + std::to_string(i);
            account.alias = "Player <" + std::to_string(i) + ">";
            account.passwordHash = "$argon2id$v=19$m=8,t=1,p=1$bench$bench";  // never verified here
            account.createdUtc = kNow - 10 * 86400;
            storage->CreateAccount(account, &account.id);
            Submission game;
            game.tourId = tourId;
            game.accountId = account.id;
            game.score = (static_cast<int64_t>(i) * 7919) % 250000;
            game.timeSeconds = 3600 + i;
            game.log = "A10/A64D2/22/A546/";
            game.receivedUtc = kNow - 86400 + i;
            game.state = "OK";
            storage->RecordSubmission(game, true);
        }
        ServerOptions options;
        options.listen = "127.0.0.1:0";
        options.hashCost = HashCost::Minimum();
        server = std::make_unique<TournamentServer>(*storage, clock, nullptr, options, nullptr);
    }
    ~Site() {
        server.reset();
        storage.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Site& SiteOf(int games) {
    static std::map<int, std::unique_ptr<Site>> sites;
    auto& site = sites[games];
    if (!site) site = std::make_unique<Site>(games);
    return *site;
}

void RunPage(benchmark::State& state, const std::string& path, const std::string& query) {
    Site& site = SiteOf(static_cast<int>(state.range(0)));
    HttpRequest request;
    request.method = "GET";
    request.path = path;
    request.query = query;
    request.clientAddress = "127.0.0.1";
    size_t bytes = 0;
    for (auto _ : state) {
        HttpReply reply = site.server->Routes().Route(request);
        if (reply.status != 200) {
            state.SkipWithError("the page did not answer 200");
            break;
        }
        bytes = reply.body.size();
        benchmark::DoNotOptimize(reply.body.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The table's first page (the top 100), as a browser asks for it.
void BM_TablePage(benchmark::State& state) {
    RunPage(state, "/tournaments/1", "");
}
// Its JSON twin.
void BM_TableJson(benchmark::State& state) {
    RunPage(state, "/tournaments/1.json", "");
}
// Rows 9,901 to 10,000: the deepest page of the big table.
void BM_TableLastPage(benchmark::State& state) {
    RunPage(state, "/tournaments/1", "page=" + std::to_string(state.range(0) / 100));
}
// The overview ("/") with the tournament's players and best score.
void BM_HomePage(benchmark::State& state) {
    RunPage(state, "/", "");
}

}  // namespace

BENCHMARK(BM_TablePage)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableJson)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableLastPage)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomePage)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
