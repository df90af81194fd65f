// WebBench: how long the web pages take to answer, through the router as the HTTP layer calls
// them, on both storage engines: a SQLite file (in /dev/shm when there is one, so that filling
// it is quick) and a PostgreSQL cluster of the bench's own (tests/server/support's, skipped
// when PostgreSQL is not installed). The pages only read.
//
// Each database holds one running tournament of N games (N players with their best game each)
// and 999 ended ones, one a day, of ten games each: 1,000 tournaments of history, of which the
// last 30 days' show on "/". N is 10,000 or 1,000,000, so growth shows as a ratio in one run.
// The table pages are the first and the deepest (the last page, reached through the link the
// page above it gives, as a visitor gets there); the player page is that of a player of every
// tournament.
//
// BM_LoginRead is what every protocol request reads first, beside the six statements PostgreSQL
// sent for it before.
//
// Beside each page, "Reads" repeats what the page read before its reads were made flat: the
// table from rank 1 to the end of the page and the counts of every row (the HTML is not
// rendered there, so those figures are a floor of the old pages' cost).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "server/app/TournamentServer.h"
#include "server/common/Clock.h"
#include "server/http/Router.h"
#include "server/storage/PostgresDb.h"
#include "server/storage/SqliteDb.h"
#include "server/storage/StorageFactory.h"
#include "tests/server/support/PostgresCluster.h"

namespace {

constexpr int64_t kNow = 1796126400;  // 2026-12-01 12:00 UTC
constexpr int kPageSize = WebOptions::kDefaultTablePageSize;
constexpr int kHistory = 999;  // ended tournaments besides the running one
constexpr int64_t kDay = 86400;

enum class Engine { kSqlite, kPostgres };

// The fill, in each engine's words: N accounts with one game each in tournament 1, the ten
// first accounts' games in every ended tournament, their best games.
struct FillSql {
    const char* accounts;
    const char* games;
    const char* afterExplicitIds;  // lets the engine's own ids go on after the ones given
    const char* history;
    const char* bests;
    const char* deepKey;  // the key of the row at rank $2 of tournament 1
    const char* countPlayers;
    const char* countGames;
};

const FillSql kSqliteFill = {
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
    "INSERT INTO account (id, name, name_key, alias, alias_key, alias_look, password_hash, admin_locked, "
    "created_utc) SELECT i + 1, 'player' || i, 'player' || i, 'Player <' || i || '>', 'player <' || i || "
    "'>', "
    "'player <' || i || '>', '$argon2id$v=19$m=8,t=1,p=1$bench$bench', 0, ?2 - 10 * 86400 FROM n",
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
    "INSERT INTO submission (id, tour_id, account_id, account_name, score, time_s, log, received_utc, state, "
    "reason, kept, log_digest) SELECT i + 1, 1, i + 1, 'player' || i, (i * 7919) % 250000, 3600 + i, "
    "'A10/A64D2/22/A546/', ?2 - 86400 + i, 'OK', '', 1, '' FROM n",
    "SELECT 1",
    "INSERT INTO submission (tour_id, account_id, account_name, score, time_s, log, received_utc, state, "
    "reason, kept, log_digest) SELECT t.id, a.id, a.name, (t.id * 31 + a.id * 17) % 5000, 600 + a.id, "
    "'A10/', t.start_utc + 600 + a.id, 'OK', '', 1, '' FROM tournament t JOIN account a ON a.id <= 10 "
    "WHERE t.id > 1 ORDER BY t.id, a.id",
    "INSERT INTO best_game (tour_id, account_id, score, time_s, received_utc, submission_id) "
    "SELECT tour_id, account_id, score, time_s, received_utc, id FROM submission",
    "SELECT b.score, b.time_s, b.received_utc, b.submission_id FROM best_game b JOIN account a ON "
    "a.id = b.account_id WHERE b.tour_id = 1 AND a.alias IS NOT NULL ORDER BY b.score DESC, b.time_s, "
    "b.received_utc, b.submission_id LIMIT 1 OFFSET ?1",
    "SELECT count(*) FROM best_game WHERE tour_id = ?",
    "SELECT count(*) FROM submission WHERE (? = 0 OR tour_id = ?)",
};

const FillSql kPostgresFill = {
    "INSERT INTO account (id, name, name_key, alias, alias_key, alias_look, password_hash, admin_locked, "
    "created_utc) SELECT i + 1, 'player' || i, 'player' || i, 'Player <' || i || '>', 'player <' || i || "
    "'>', "
    "'player <' || i || '>', '$argon2id$v=19$m=8,t=1,p=1$bench$bench', 0, $2 - 10 * 86400 "
    "FROM generate_series(0, $1::bigint - 1) AS n(i)",
    "INSERT INTO submission (id, tour_id, account_id, account_name, score, time_s, log, received_utc, state, "
    "reason, kept, log_digest) SELECT i + 1, 1, i + 1, 'player' || i, (i * 7919) % 250000, 3600 + i, "
    "'A10/A64D2/22/A546/', $2 - 86400 + i, 'OK', '', 1, '' FROM generate_series(0, $1::bigint - 1) AS n(i)",
    "SELECT setval(pg_get_serial_sequence('submission', 'id'), (SELECT max(id) FROM submission)), "
    "setval(pg_get_serial_sequence('account', 'id'), (SELECT max(id) FROM account))",
    "INSERT INTO submission (tour_id, account_id, account_name, score, time_s, log, received_utc, state, "
    "reason, kept, log_digest) SELECT t.id, a.id, a.name, (t.id * 31 + a.id * 17) % 5000, 600 + a.id, "
    "'A10/', t.start_utc + 600 + a.id, 'OK', '', 1, '' FROM tournament t JOIN account a ON a.id <= 10 "
    "WHERE t.id > 1 ORDER BY t.id, a.id",
    "INSERT INTO best_game (tour_id, account_id, score, time_s, received_utc, submission_id) "
    "SELECT tour_id, account_id, score, time_s, received_utc, id FROM submission",
    "SELECT b.score, b.time_s, b.received_utc, b.submission_id FROM best_game b JOIN account a ON "
    "a.id = b.account_id WHERE b.tour_id = 1 AND a.alias IS NOT NULL ORDER BY b.score DESC, b.time_s, "
    "b.received_utc, b.submission_id LIMIT 1 OFFSET $1",
    "SELECT count(*) FROM best_game WHERE tour_id = $1",
    "SELECT count(*) FROM submission WHERE tour_id = $1",
};

// One database per engine and size, filled once.
struct Site {
    Engine engine;
    std::filesystem::path dir;
    std::unique_ptr<SqliteDb> sqlite;      // the raw connection of the fill and of "Reads"
    std::unique_ptr<PostgresDb> postgres;  // the same for PostgreSQL
    std::unique_ptr<Storage> storage;
    ManualClock clock{kNow};
    std::unique_ptr<TournamentServer> server;
    std::string deepQuery;  // the last page's address, as the page above links to it

    Site(Engine which, int games) : engine(which) {
        std::string where;
        if (engine == Engine::kSqlite) {
            std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
            dir = base / ("qo-web-bench-" + std::to_string(getpid()) + "-" + std::to_string(games));
            std::filesystem::create_directories(dir);
            where = (dir / "bench.sqlite3").string();
        } else {
            where = PostgresCluster::Shared()->CreateDatabase();
        }
        std::string error;
        storage = OpenStorage(where, &error);
        if (!storage) throw std::runtime_error(error);
        if (engine == Engine::kSqlite) {
            sqlite = std::make_unique<SqliteDb>(where);
        } else {
            // Filling a million rows takes longer than a request may.
            DbSettings unbounded;
            unbounded.statementTimeoutSeconds = 0;
            unbounded.idleInTransactionSeconds = 0;
            postgres = std::make_unique<PostgresDb>(where, unbounded);
        }
        Tournament running;
        running.title = "Weekly cup & friends";
        running.startUtc = kNow - 3 * kDay;
        running.endUtc = kNow + 4 * kDay;
        storage->CreateTournament(running);
        for (int day = 1; day <= kHistory; ++day) {
            Tournament ended;
            ended.title = "Daily " + std::to_string(day);
            ended.startUtc = kNow - day * kDay - 3600;
            ended.endUtc = ended.startUtc + kDay;
            storage->CreateTournament(ended);
        }
        Fill(games);
        // The deepest page, and the key of the last row of the page above it.
        int lastPage = (games + kPageSize - 1) / kPageSize;
        std::vector<int64_t> key = Row(Sql().deepKey, {int64_t{lastPage - 1} * kPageSize - 1});
        deepQuery = "page=" + std::to_string(lastPage) + "&after=" + std::to_string(key[0]) + "." +
                    std::to_string(key[1]) + "." + std::to_string(key[2]) + "." + std::to_string(key[3]);
        ServerOptions options;
        options.listen = "127.0.0.1:0";
        options.hashCost = HashCost::Minimum();
        server = std::make_unique<TournamentServer>(*storage, clock, nullptr, options, nullptr);
    }
    ~Site() {
        server.reset();
        storage.reset();
        sqlite.reset();
        postgres.reset();
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }

    const FillSql& Sql() const { return engine == Engine::kSqlite ? kSqliteFill : kPostgresFill; }

    void Fill(int games) {
        const FillSql& sql = Sql();
        if (sqlite) sqlite->Exec("BEGIN");
        if (postgres) postgres->Run("BEGIN");
        Run(sql.accounts, {games, kNow});
        Run(sql.games, {games, kNow});
        Run(sql.afterExplicitIds, {});
        Run(sql.history, {});
        Run(sql.bests, {});
        if (sqlite) sqlite->Exec("COMMIT");
        if (postgres) {
            postgres->Run("COMMIT");
            postgres->ExecScript("ANALYZE");
        }
    }

    // Runs a statement with integer parameters; the SQLite one binds them by position.
    void Run(const char* text, std::initializer_list<int64_t> values) {
        if (sqlite) {
            SqliteStatement statement = sqlite->Prepare(text);
            int index = 0;
            for (int64_t value : values) statement.Bind(++index, value);
            statement.Run();
            return;
        }
        std::vector<PgValue> bound(values.begin(), values.end());
        postgres->Run(text, bound);
    }

    // The four integer columns of the first row of a query.
    std::vector<int64_t> Row(const char* text, std::initializer_list<int64_t> values) {
        std::vector<int64_t> row;
        if (sqlite) {
            SqliteStatement statement = sqlite->Prepare(text);
            int index = 0;
            for (int64_t value : values) statement.Bind(++index, value);
            if (statement.Step()) {
                for (int column = 0; column < 4; ++column) row.push_back(statement.Int(column));
            }
            return row;
        }
        std::vector<PgValue> bound(values.begin(), values.end());
        PgResult result = postgres->Run(text, bound);
        for (int column = 0; column < 4 && result.Rows() > 0; ++column) row.push_back(result.Int(0, column));
        return row;
    }

    // The old counts of a table page: every best game and every submission of the tournament.
    int64_t OldCounts(int64_t tourId) {
        if (sqlite) {
            SqliteStatement players = sqlite->Prepare(Sql().countPlayers);
            players.Bind(1, tourId).Step();
            SqliteStatement games = sqlite->Prepare(Sql().countGames);
            games.Bind(1, tourId).Bind(2, tourId).Step();
            return players.Int(0) + games.Int(0);
        }
        return postgres->Run(Sql().countPlayers, {tourId}).Int(0, 0) +
               postgres->Run(Sql().countGames, {tourId}).Int(0, 0);
    }
};

Site& SiteOf(Engine engine, int games) {
    static std::map<std::pair<Engine, int>, std::unique_ptr<Site>> sites;
    auto& site = sites[{engine, games}];
    if (!site) site = std::make_unique<Site>(engine, games);
    return *site;
}

// The site of the benchmark's arguments (engine, games), or none when its engine cannot run.
Site* SiteFor(benchmark::State& state) {
    auto engine = static_cast<Engine>(state.range(0));
    if (engine == Engine::kPostgres && !PostgresCluster::Unavailable().empty()) {
        state.SkipWithError(("PostgreSQL cannot run here: " + PostgresCluster::Unavailable()).c_str());
        return nullptr;
    }
    state.SetLabel(engine == Engine::kSqlite ? "sqlite" : "postgres");
    return &SiteOf(engine, static_cast<int>(state.range(1)));
}

void RunPage(benchmark::State& state, const std::string& path, bool deep) {
    Site* site = SiteFor(state);
    if (!site) return;
    HttpRequest request;
    request.method = "GET";
    request.path = path;
    request.query = deep ? site->deepQuery : "";
    request.clientAddress = "127.0.0.1";
    size_t bytes = 0;
    for (auto _ : state) {
        HttpReply reply = site->server->Routes().Route(request);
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
    RunPage(state, "/tournaments/1", false);
}
// Its JSON twin.
void BM_TableJson(benchmark::State& state) {
    RunPage(state, "/tournaments/1.json", false);
}
// The deepest page of the table, through the link of the page above it.
void BM_TableDeepestPage(benchmark::State& state) {
    RunPage(state, "/tournaments/1", true);
}
// The page of a player of all 1,000 tournaments (the first of its pages).
void BM_PlayerPage(benchmark::State& state) {
    RunPage(state, "/players/Player%20%3C0%3E", false);
}
// The overview ("/"): the running tournament and the last 30 days' ended ones, with their
// players and best score.
void BM_HomePage(benchmark::State& state) {
    RunPage(state, "/", false);
}

// What the table pages read before: the rows from rank 1 to the end of the page, and the counts.
void ReadTableAsBefore(benchmark::State& state, bool deep) {
    Site* site = SiteFor(state);
    if (!site) return;
    int64_t games = state.range(1);
    int pages = deep ? static_cast<int>((games + kPageSize - 1) / kPageSize) : 1;
    for (auto _ : state) {
        std::vector<TableEntry> rows = site->storage->TopGames(1, pages * kPageSize + 1);
        benchmark::DoNotOptimize(rows.data());
        benchmark::DoNotOptimize(site->OldCounts(1));
    }
}
void BM_TablePageReads(benchmark::State& state) {
    ReadTableAsBefore(state, false);
}
void BM_TableDeepestPageReads(benchmark::State& state) {
    ReadTableAsBefore(state, true);
}
// What "/" read before: for each tournament it shows, every best game counted and the best one.
void BM_HomePageReads(benchmark::State& state) {
    Site* site = SiteFor(state);
    if (!site) return;
    for (auto _ : state) {
        for (const Tournament& tournament :
             site->storage->ListTournaments(kNow - 30 * kDay, kNow + 30 * kDay)) {
            if (tournament.startUtc > kNow) continue;
            benchmark::DoNotOptimize(site->OldCounts(tournament.id));
            benchmark::DoNotOptimize(site->storage->TopGames(tournament.id, 1).size());
        }
    }
}

// What a player's page read before: every best game of the player, and each one's tournament.
void BM_PlayerPageReads(benchmark::State& state) {
    Site* site = SiteFor(state);
    if (!site) return;
    for (auto _ : state) {
        for (const auto& [tourId, entry] : site->storage->GamesOfAccount(1)) {
            benchmark::DoNotOptimize(site->storage->FindTournament(tourId));
        }
    }
}

// What every protocol request reads before its password (or the verification cache) is checked:
// the three keys' locks, the account, whether it knows the address, the first key's failures.
const std::vector<std::string> kLoginKeys = {"pair:player7\n10.0.0.1", "addr:10.0.0.1", "user:player7"};

void BM_LoginRead(benchmark::State& state) {
    Site* site = SiteFor(state);
    if (!site) return;
    for (auto _ : state) {
        Storage::AttemptView view = site->storage->ReadAttempt("player7", kLoginKeys, "10.0.0.1", kNow);
        if (!view.account) state.SkipWithError("no account");
        benchmark::DoNotOptimize(view.lockedUntil.data());
    }
}
// The same as PostgreSQL read it before: a statement, and a round trip, each.
void BM_LoginReadAsSixStatements(benchmark::State& state) {
    Site* site = SiteFor(state);
    if (!site) return;
    if (!site->postgres) {
        state.SkipWithError("only PostgreSQL read it so");
        return;
    }
    PostgresDb& db = *site->postgres;
    for (auto _ : state) {
        for (const std::string& key : kLoginKeys) {
            benchmark::DoNotOptimize(
                db.Run("SELECT until_utc FROM login_lock WHERE key = $1 AND until_utc > $2", {key, kNow})
                    .Rows());
        }
        PgResult account = db.Run(
            "SELECT id, name, coalesce(alias, ''), password_hash, admin_locked, created_utc FROM account "
            "WHERE name_key = $1",
            {"player7"});
        benchmark::DoNotOptimize(db.Run("SELECT 1 FROM login_address WHERE account_id = $1 AND address = $2",
                                        {account.Int(0, 0), "10.0.0.1"})
                                     .Rows());
        benchmark::DoNotOptimize(
            db.Run("SELECT 1 FROM login_failure WHERE key = $1 LIMIT 1", {kLoginKeys.front()}).Rows());
    }
}

// Both engines at both sizes: {engine, games}.
void Sizes(benchmark::internal::Benchmark* bench) {
    for (Engine engine : {Engine::kSqlite, Engine::kPostgres}) {
        for (int games : {10000, 1000000}) bench->Args({static_cast<int64_t>(engine), games});
    }
    bench->ArgNames({"engine", "games"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_TablePage)->Apply(Sizes);
BENCHMARK(BM_TablePageReads)->Apply(Sizes);
BENCHMARK(BM_TableJson)->Apply(Sizes);
BENCHMARK(BM_TableDeepestPage)->Apply(Sizes);
BENCHMARK(BM_TableDeepestPageReads)->Apply(Sizes)->Iterations(2);
BENCHMARK(BM_HomePage)->Apply(Sizes);
BENCHMARK(BM_HomePageReads)->Apply(Sizes);
BENCHMARK(BM_PlayerPage)->Apply(Sizes);
BENCHMARK(BM_PlayerPageReads)->Apply(Sizes);
BENCHMARK(BM_LoginRead)->Apply(Sizes);
BENCHMARK(BM_LoginReadAsSixStatements)->Apply(Sizes);

BENCHMARK_MAIN();
