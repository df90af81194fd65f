// LoadGenerator: the tournament server's load figures (run by bench/server-load.sh).
//
// Depends on qo_server (the storage engines, for the setup), qo_server_check (a real game's
// score bound), libpq and SQLite (bulk fills), POSIX sockets. Three commands:
//   setup --db SPEC --players N            players player0.. (password secret-0..., alias P0...)
//                                          and a running tournament; prints the tournament's id
//   fill  --db SPEC --tour T --games N     adds N players with a best game each to the tournament
//                                          (bulk SQL) and prints the table query's plan
//   run   --ports P[,P...] --cmd list|table|game --connections C --seconds S --max-requests R
//         --players N --tour T             C keep-alive connections to 127.0.0.1, spread over the
//                                          ports, each a thread sending one request after the
//                                          other; prints requests per second and percentiles
//         [--client-threads T]             ... or T threads driving the connections through epoll
//   --cmd cold                             a hostile client's cold logins: getTourList with a new
//                                          unknown name every request (one argon2id verification
//                                          each); LOGIN_FAILED and USER_LOCKED count as answered
//   crowd --ports P --first F --players N  N players' first requests after a start (cold logins),
//         --connections C [--retry-ms R]   each from an address of its own, C at once; busy is retried
//   hashrate --threads T [--hash-cost C]   argon2id verifications per second without the server
//   setup's --hash-cost interactive|moderate|min (min) is the cost the players' passwords get
// Only loopback is ever contacted; every run is bounded in time and in requests.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/accounts/PasswordHasher.h"
#include "server/check/ScoreBound.h"
#include "server/check/ScoreLogReader.h"
#include "server/storage/Storage.h"
#include "server/storage/StorageFactory.h"

namespace {

// A real game recorded through the game's scene (tests/server/check/RealGames.txt): its date in
// days since the tournament's start and its log; the tournament lasted seven days.
constexpr const char* kRealDays = "5.002581";
// The level starts in this log set the range of scores that game requests draw from (see
// LevelsOf), so replacing the log changes the scores sent as well. The date above must stay below
// the 5.1 days that Setup's tournament has been running.
const char* const kRealLog =
    "A169782/A62F2A/3B/3B/22/54/54/3B/22/3B/3B/A56978F/A169792/A6306A/22/9/54/54/3B/22/3B/6D/9/3B/22/3B/2"
    "2/54/3B/A5697A7/A1697AA/A611CA/9/9/22/3B/3B/54/54/3B/22/22/6D/9/A5697BB/A1697BE/A6217E/54/22/54/3B/5"
    "4/54/54/3B/22/3B/22/3B/3B/3B/6D/3B/22/54/3B/54/3B/3B/6D/6D/22/6D/22/6D/22/A5697E4/A1697E7/A6433E/22/"
    "54/54/54/3B/A5697EF/A1697F2/A62F02/3B/54/6D/3B/A5697F8/A1697FB/A614AE/3B/6D/9/9/6D/54/22/22/54/54/54"
    "/54/3B/6D/54/3B/9/A569814/A169817/A641EA/3B/6D/54/6D/3B/9/9/6D/3B/54/3B/9/9/3B/3B/9/A56982E/A169831/"
    "A62A02/3B/3B/3B/54/6D/3B/6D/6D/6D/22/A56983F/A169842/A6311E/9/3B/54/6D/54/3B/3B/54/3B/22/3B/54/54/22"
    "/6D/6D/6D/3B/54/3B/A56985E/";

// Used in two units: divided by 1000 as the receive timeout of blocking sockets (10 seconds), and
// as it stands for epoll_wait, which takes milliseconds.
constexpr int kReplyTimeoutMs = 10000;

using Clock = std::chrono::steady_clock;

// Reads the arguments strictly in pairs, starting at index `first`: "--db x" becomes options["db"]
// = "x". A repeated option keeps its last value.
std::map<std::string, std::string> Options(int argc, char** argv, int first) {
    std::map<std::string, std::string> options;
    for (int i = first; i + 1 < argc; i += 2) {
        // A pair whose first word lacks the leading "--" is passed over together with its value,
        // and a last word without a partner is never reached because the loop needs i + 1 < argc.
        if (std::strncmp(argv[i], "--", 2) == 0) options[argv[i] + 2] = argv[i + 1];
    }
    return options;
}

// The fallback covers only an absent option. Text that is not a number makes stoll throw, which
// main reports before it returns 1.
int64_t Number(const std::map<std::string, std::string>& options, const char* name, int64_t fallback) {
    auto found = options.find(name);
    return found == options.end() ? fallback : std::stoll(found->second);
}

// --- setup ------------------------------------------------------------------------------

int Setup(const std::map<std::string, std::string>& options) {
    // Players must exist under exactly these names and passwords, since run and crowd build their
    // logins from the same patterns: number 7 is player7 with secret-7.
    std::string error;
    std::unique_ptr<Storage> storage = OpenStorage(options.at("db"), &error);
    if (!storage) {
        std::cerr << "server_load: " << error << "\n";
        return 1;
    }
    int64_t players = Number(options, "players", 200);
    // The cheap cost is the default so that a large setup stays quick. A run that should show real
    // login costs needs --hash-cost given here, because the cost goes into the stored hashes.
    auto named = HashCost::Named(options.count("hash-cost") ? options.at("hash-cost") : "min");
    if (!named) throw std::runtime_error("--hash-cost must be interactive, moderate or min");
    PasswordHasher hasher(*named);
    // Hashed on every processor (a real cost takes tens of milliseconds each), stored in order.
    std::vector<std::string> hashes(static_cast<size_t>(players));
    // Shared ticket counter: fetch_add hands each player number to exactly one thread, so the
    // threads write different elements of the presized vector and need no lock. A thread ends when
    // its ticket reaches `players`.
    std::atomic<int64_t> next{0};
    std::vector<std::thread> hashing;
    // hardware_concurrency may return 0 when the number is unknown; max keeps at least one thread,
    // without which no password would be hashed.
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        hashing.emplace_back([&] {
            for (int64_t p; (p = next.fetch_add(1)) < players;)
                hashes[static_cast<size_t>(p)] = hasher.Hash("secret-" + std::to_string(p));
        });
    }
    // The hashes may be read only after these joins. Storage is then used from this thread alone.
    for (std::thread& thread : hashing) thread.join();
    for (int64_t p = 0; p < players; ++p) {
        Account account;
        account.name = "player" + std::to_string(p);
        account.alias = "P" + std::to_string(p);
        account.passwordHash = hashes[static_cast<size_t>(p)];
        storage->CreateAccount(account, nullptr);
    }
    Tournament tournament;
    tournament.title = "Load";
    // Puts the start 5 * 86400 + 8640 = 440640 seconds back, which is 5.1 days. The recorded
    // game's date of 5.002581 days is about 432223 seconds after the start, so it already lies in
    // the past, while the tournament still has 1.9 days to run.
    tournament.startUtc = static_cast<int64_t>(time(nullptr)) - 5 * 86400 - 8640;
    tournament.endUtc = tournament.startUtc + 7 * 86400;
    tournament.seed = 1234;  // the real game's levels come from this seed (the game check asks)
    // The id is all that goes to standard output, so a script can capture it and pass it on as
    // --tour.
    std::cout << storage->CreateTournament(tournament) << "\n";
    return 0;
}

// --- fill -------------------------------------------------------------------------------

// The table query as the engines run it, with the bench's own numbers written in.
std::string TableQuery(int64_t tour) {
    // Ties in score go to the shorter time, then to the earlier receipt, then to the lower
    // submission id, so the order is fully determined. Filled players pass the alias condition
    // because both fills give them one.
    return "SELECT b.account_id, a.alias, b.score, b.time_s, b.received_utc FROM best_game b "
           "JOIN account a ON a.id = b.account_id WHERE b.tour_id = " +
           std::to_string(tour) +
           " AND a.alias IS NOT NULL ORDER BY b.score DESC, b.time_s, b.received_utc, b.submission_id LIMIT "
           "10";
}

// Runs one statement and accepts both outcomes that mean success: a command without rows, and a
// query with rows. Printing shows only the first column, which is where EXPLAIN puts its text, one
// plan line per row.
bool PgExec(PGconn* conn, const std::string& sql, bool print) {
    PGresult* result = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    if (!ok) std::cerr << "server_load: " << PQresultErrorMessage(result);
    if (ok && print) {
        for (int row = 0; row < PQntuples(result); ++row)
            std::cout << "    " << PQgetvalue(result, row, 0) << "\n";
    }
    // Every result has to be released, a failed one too, and only after its error message and rows
    // have been read.
    PQclear(result);
    return ok;
}

// Works in one transaction up to COMMIT, then brings the id sequences and the planner's statistics
// up to date, and last prints the plan.
int FillPostgres(const std::string& uri, int64_t tour, int64_t games) {
    PGconn* conn = PQconnectdb(uri.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::cerr << "server_load: " << PQerrorMessage(conn);
        return 1;
    }
    // Offsets past what is there, so fills add up; names fill<k> never clash with player<k>.
    std::string first = "(SELECT coalesce(max(id), 0) FROM account)";
    // Both values come from int64_t, so they can be joined into the SQL text without quoting.
    std::string n = std::to_string(games), t = std::to_string(tour);
    // Each new player k gets the submission sid and that game as its best: no join needed.
    std::string sub = "(SELECT coalesce(max(id), 0) FROM submission)";
    // The chain stops at the first failure, so COMMIT is reached only if every insert worked. The
    // temporary table fixes k and sid before the inserts raise max(id). With a highest account id
    // of 200, the first new k is 201 and its score is 201 * 7919 % 1000003 = 591716. The inserts
    // name their ids themselves, so setval must move the sequences on, or later accounts and
    // submissions would get ids already taken. ANALYZE lets the planner see the new sizes.
    bool ok =
        PgExec(conn, "BEGIN", false) &&
        PgExec(conn,
               "CREATE TEMP TABLE fill AS SELECT " + first + " + g AS k, " + sub +
                   " + g AS sid FROM generate_series(1, " + n + ") g",
               false) &&
        PgExec(conn,
               "INSERT INTO account (id, name, name_key, alias, alias_key, password_hash, created_utc) "
               "SELECT k, 'fill' || k, 'fill' || k, 'F' || k, 'f' || k, '-', 0 FROM fill",
               false) &&
        PgExec(conn,
               "INSERT INTO submission (id, tour_id, account_id, account_name, score, time_s, log, "
               "received_utc, state, reason, kept) SELECT sid, " +
                   t + ", k, 'fill' || k, (k * 7919) % 1000003, k % 432000, '', k, 'OK', '', 1 FROM fill",
               false) &&
        PgExec(conn,
               "INSERT INTO best_game (tour_id, account_id, score, time_s, received_utc, submission_id) "
               "SELECT " +
                   t + ", k, (k * 7919) % 1000003, k % 432000, k, sid FROM fill",
               false) &&
        PgExec(conn, "DROP TABLE fill", false) && PgExec(conn, "COMMIT", false) &&
        PgExec(conn, "SELECT setval(pg_get_serial_sequence('account', 'id'), (SELECT max(id) FROM account))",
               false) &&
        PgExec(conn,
               "SELECT setval(pg_get_serial_sequence('submission', 'id'), (SELECT max(id) FROM submission))",
               false) &&
        PgExec(conn, "ANALYZE", false);
    if (ok) {
        std::cout << "  plan (PostgreSQL):\n";
        // ANALYZE inside EXPLAIN really executes the query, so the plan shows actual row counts.
        // Costs and timings are switched off to leave only the plan's shape and those counts.
        ok = PgExec(conn, "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) " + TableQuery(tour), true);
    }
    // Closing the session also discards a transaction that a failed step left open, so a broken
    // fill leaves no rows behind.
    PQfinish(conn);
    return ok ? 0 : 1;
}

// Counterpart of PgExec for SQLite. sqlite3_prepare_v2 compiles only the first statement of the
// text, so pass one statement per call.
bool SqliteExec(sqlite3* db, const std::string& sql, bool print) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::cerr << "server_load: " << sqlite3_errmsg(db) << "\n";
        return false;
    }
    int step;
    // Stepping goes on until no more rows come, even when nothing is printed, because a statement
    // has finished its work only at SQLITE_DONE. Column 3 is where EXPLAIN QUERY PLAN puts its
    // description, so `print` suits only that kind of statement.
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (print) std::cout << "    " << sqlite3_column_text(statement, 3) << "\n";
    }
    // Needed on the failure path as well: sqlite3_close refuses to close a connection that still
    // has unfinalized statements.
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) std::cerr << "server_load: " << sqlite3_errmsg(db) << "\n";
    return step == SQLITE_DONE;
}

// Same rows as FillPostgres, with a recursive query in place of generate_series to count from 1 to
// `games`. Keep the two in step, or the engines' plans are no longer measured on the same data.
int FillSqlite(const std::string& path, int64_t tour, int64_t games) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        std::cerr << "server_load: cannot open " << path << "\n";
        return 1;
    }
    // Waits up to 10 seconds for a lock held by another connection, such as a running server's,
    // instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    std::string n = std::to_string(games), t = std::to_string(tour);
    // As in the PostgreSQL fill, the temporary table holds the new ids still while the three
    // inserts change the maximum they were derived from, and a failed step prevents the COMMIT.
    bool ok =
        SqliteExec(db, "BEGIN", false) &&
        SqliteExec(db,
                   "CREATE TEMP TABLE fill AS WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g "
                   "WHERE i < " +
                       n +
                       ") SELECT (SELECT coalesce(max(id), 0) FROM account) + i AS k, "
                       "(SELECT coalesce(max(id), 0) FROM submission) + i AS sid FROM g",
                   false) &&
        SqliteExec(db,
                   "INSERT INTO account (id, name, name_key, alias, alias_key, password_hash, created_utc) "
                   "SELECT k, 'fill' || k, 'fill' || k, 'F' || k, 'f' || k, '-', 0 FROM fill",
                   false) &&
        SqliteExec(db,
                   "INSERT INTO submission (id, tour_id, account_id, account_name, score, time_s, log, "
                   "received_utc, "
                   "state, reason, kept) SELECT sid, " +
                       t + ", k, 'fill' || k, (k * 7919) % 1000003, k % 432000, '', k, 'OK', '', 1 FROM fill",
                   false) &&
        SqliteExec(db,
                   "INSERT INTO best_game (tour_id, account_id, score, time_s, received_utc, submission_id) "
                   "SELECT " +
                       t + ", k, (k * 7919) % 1000003, k % 432000, k, sid FROM fill",
                   false) &&
        SqliteExec(db, "DROP TABLE fill", false) && SqliteExec(db, "COMMIT", false) &&
        SqliteExec(db, "ANALYZE", false);
    if (ok) {
        std::cout << "  plan (SQLite):\n";
        ok = SqliteExec(db, "EXPLAIN QUERY PLAN " + TableQuery(tour), true);
    }
    // Closing rolls back a transaction that is still open after a failed step.
    sqlite3_close(db);
    return ok ? 0 : 1;
}

// The same --db text serves both engines: a PostgreSQL spec goes to libpq as it is, and otherwise
// the text is taken as the path of a SQLite file.
int Fill(const std::map<std::string, std::string>& options) {
    const std::string& db = options.at("db");
    int64_t tour = Number(options, "tour", 1), games = Number(options, "games", 1000);
    return IsPostgresSpec(db) ? FillPostgres(db, tour, games) : FillSqlite(db, tour, games);
}

// --- run --------------------------------------------------------------------------------

// One keep-alive HTTP/1.1 connection to 127.0.0.1.
class Connection {
public:
    // From 127.0.0.1, or from `source` (any address of 127.0.0.0/8 is this machine's).
    explicit Connection(uint16_t port, uint32_t source = INADDR_LOOPBACK) : m_port(port), m_source(source) {}
    // The status of the last reply read (0 when none).
    int LastStatus() const { return m_lastStatus; }
    // The object owns its descriptor, and the class does not disable copying. Don't copy a
    // connected one: both copies would close the same descriptor.
    ~Connection() { Close(); }
    // Sends the form body and reads the reply's body; false on any failure (the connection is
    // then closed and opened again by the next call).
    bool Post(const std::string& body, std::string* reply) {
        // Connects lazily, so a new object costs nothing until its first request, and that
        // request's measured time includes connecting. The same path reconnects after a failure.
        if (m_fd < 0 && !Open()) return false;
        std::string request =
            "POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        // After a failed send or a partial or refused reply, the position in the byte stream is no
        // longer known. Closing drops whatever is left, so it cannot be taken for the answer to
        // the next request.
        if (!SendAll(request) || !ReadReply(reply)) {
            Close();
            return false;
        }
        return true;
    }

private:
    bool Open() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return false;
        // Bounds each single recv, not the whole reply. When it runs out, recv returns an error
        // and Post fails.
        timeval timeout{kReplyTimeoutMs / 1000, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        int one = 1;
        // Sends small requests at once. With Nagle's algorithm on, delays in the client could show
        // up as latency of the server.
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        // Binding before connect fixes the address the server sees as the client's. The port stays
        // 0, so the system picks a free one.
        if (m_source != INADDR_LOOPBACK) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(m_source);
            if (bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                Close();
                return false;
            }
        }
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Close();
            return false;
        }
        // Bytes left over from the previous connection must not be read as the start of this one's
        // first reply.
        m_buffer.clear();
        return true;
    }
    // May be called repeatedly: the descriptor is set to -1 after closing, which is also how Post
    // knows that it must open again.
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    bool SendAll(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
            // closed by the server into an error return; otherwise SIGPIPE would end the whole
            // process.
            ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Adds whatever has arrived, up to 16 KB, to the buffer. An orderly close by the server (0
    // bytes) counts as failure, since ReadReply calls this only while a reply is incomplete.
    bool Fill() {
        char chunk[16384];
        ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        m_buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }
    // Reads until the blank line that ends the head, then until Content-Length bytes of body are
    // there. Replies without that header, such as chunked ones, are refused.
    bool ReadReply(std::string* body) {
        size_t headEnd;
        while ((headEnd = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill()) return false;
        }
        std::string head = m_buffer.substr(0, headEnd);
        // Header names may come in any case, so the head is lowered once and searched in lower
        // case. The body is left as it was sent.
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Stored before the check for 200, so that Crowd can tell a busy 503 from other failures.
        // The number starts at index 9, after "http/1.1 ": "http/1.1 503 ..." gives 503.
        m_lastStatus = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
        if (head.rfind("http/1.1 200", 0) != 0) return false;
        size_t at = head.find("content-length:");
        if (at == std::string::npos) return false;
        // 15 is the length of "content-length:"; stoul skips the space that may follow it.
        size_t length = std::stoul(head.substr(at + 15));
        while (m_buffer.size() < headEnd + 4 + length) {
            if (!Fill()) return false;
        }
        *body = m_buffer.substr(headEnd + 4, length);
        // Takes out just this reply: head, the 4 bytes of the blank line, and body. Bytes beyond
        // it stay for the next call.
        m_buffer.erase(0, headEnd + 4 + length);
        return true;
    }

    uint16_t m_port;
    uint32_t m_source;
    int m_lastStatus = 0;
    int m_fd = -1;
    std::string m_buffer;
};

// Splits at the commas: "8080,8081" gives two ports. A comma at the very end adds nothing, but an
// empty item between two commas makes stoi throw.
std::vector<uint16_t> Ports(const std::string& text) {
    std::vector<uint16_t> ports;
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = text.find(',', at);
        ports.push_back(static_cast<uint16_t>(std::stoi(text.substr(at, comma - at))));
        // Without another comma, `at` moves to the end and the loop stops. In that case the count
        // passed to substr above is far too large, which substr cuts to the rest of the text.
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    return ports;
}

// Counts the level-start entries of a log. ScoreBound turns that number into the lowest and
// highest score between which run picks its scores.
int64_t LevelsOf(const std::string& log) {
    ScoreLogReader reader;
    reader.Read(log);
    int64_t levels = 0;
    for (const ScoreLogEntry& e : reader.Entries()) levels += e.code == ScoreLogReader::kLevelStart ? 1 : 0;
    return levels;
}

// --- run with few client threads ------------------------------------------------------

// One keep-alive connection driven by an epoll loop: one request in flight at a time.
struct Multiplexed {
    int fd = -1;
    // The login and password fields, ready to have a command appended.
    std::string credentials;
    std::minstd_rand random;
    // Bytes received but not yet taken out by TakeReply. A reply may arrive in pieces over several
    // epoll events.
    std::string buffer;
    Clock::time_point sentAt;
    // True from a successful send until the reply is complete or the connection is lost. Each
    // change goes with one of the thread's inFlight count, which ends the thread's loop at 0.
    bool waiting = false;
};

// The form body of the next request of `cmd` for a connection.
std::string RequestBody(const std::string& cmd, const std::string& credentials, int64_t tour, int64_t lowest,
                        int64_t span, std::minstd_rand& random) {
    std::string body = credentials;
    // Replaces the player's credentials altogether. Two random numbers make a repeated name very
    // unlikely, so that an earlier answer for the same name does not spare the server its work.
    if (cmd == "cold") {
        return "login=cold" + std::to_string(random()) + "-" + std::to_string(random()) +
               "&pass=guess&cmd=getTourList&productid=5";
    }
    if (cmd == "list") return body + "&cmd=getTourList&productid=5";
    if (cmd == "table") return body + "&cmd=getTourTable&tour=" + std::to_string(tour) + "&productid=5";
    // Reached for any command other than cold, list and table. With `lowest` 100 and `span` 50,
    // the scores run from 100 to 149; `span` must be above 0 for the remainder.
    return body + "&cmd=setTourGame&tour=" + std::to_string(tour) +
           "&score=" + std::to_string(lowest + static_cast<int64_t>(random() % span)) + "&log=" + kRealLog +
           "&time=" + kRealDays + "&productid=5";
}

std::string HttpPost(const std::string& body) {
    return "POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The reply's body once the buffer holds a whole reply (taken out of the buffer); 1 when it is
// whole, 0 when more is needed, -1 when it is not a 200 reply with a length.
// Whether a reply's body counts as answered for `cmd`.
bool Answered(const std::string& cmd, const std::string& body) {
    // rfind with position 0 tests for a prefix. The closing % belongs to the test, so a state that
    // merely begins with the same letters does not match.
    if (cmd == "cold")
        return body.rfind("STATE=LOGIN_FAILED%", 0) == 0 || body.rfind("STATE=USER_LOCKED%", 0) == 0;
    return body.rfind("STATE=OK%", 0) == 0;
}

// The buffer stays untouched unless a whole reply is taken, so the caller can append more bytes
// and simply call again after a 0. After -1 the stream cannot be followed any further, and the
// caller must give the connection up.
int TakeReply(std::string& buffer, std::string* body) {
    size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos) return 0;
    std::string head = buffer.substr(0, headEnd);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = head.find("content-length:");
    if (head.rfind("http/1.1 200", 0) != 0 || at == std::string::npos) return -1;
    size_t length = std::stoul(head.substr(at + 15));
    if (buffer.size() < headEnd + 4 + length) return 0;
    *body = buffer.substr(headEnd + 4, length);
    buffer.erase(0, headEnd + 4 + length);
    return 1;
}

// As Run, but --client-threads T threads drive the C connections through epoll (C / T each),
// so that the client's own scheduling weighs less in the figures than with a thread each.
int RunMultiplexed(const std::map<std::string, std::string>& options) {
    std::vector<uint16_t> ports = Ports(options.at("ports"));
    const std::string cmd = options.at("cmd");
    int connections = static_cast<int>(Number(options, "connections", 16));
    // Never more threads than connections, so each thread has at least one. `connections` itself
    // must be 1 or more, because clamp needs a lower limit that is not above the upper one.
    int clientThreads = std::clamp(static_cast<int>(Number(options, "client-threads", 4)), 1, connections);
    int64_t seconds = Number(options, "seconds", 5);
    int64_t maxRequests = Number(options, "max-requests", 1000000);
    int64_t players = Number(options, "players", 200);
    int64_t tour = Number(options, "tour", 1);
    int64_t lowest = ScoreBound::Min(LevelsOf(kRealLog));
    // Caps the range of scores at a million values above the lowest one.
    int64_t span = std::min<int64_t>(ScoreBound::Max(LevelsOf(kRealLog)) - lowest, 1000000);

    std::atomic<int64_t> issued{0}, failed{0};
    std::atomic<int> ready{0}, broken{0};
    std::atomic<bool> go{false};
    std::vector<std::vector<float>> latencies(static_cast<size_t>(clientThreads));
    std::vector<std::thread> threads;
    // A plain variable shared between threads. This works because it is written before `go` is set
    // and read by the workers only after they have seen `go` as true; keep that order.
    Clock::time_point stop;
    for (int t = 0; t < clientThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<Multiplexed> mine;
            // Deals the connections out in turn: with 10 connections and 4 threads, thread 1 gets
            // 1, 5 and 9. If there are more connections than players, several of them share a
            // login.
            for (int c = t; c < connections; c += clientThreads) {
                Multiplexed m;
                int64_t player = c % players;
                m.credentials =
                    "login=player" + std::to_string(player) + "&pass=secret-" + std::to_string(player);
                // Seeds start at 1 because minstd_rand treats 0 like 1, which would give two
                // connections the same sequence.
                m.random.seed(static_cast<unsigned>(c + 1));
                mine.push_back(std::move(m));
            }
            int epoll = epoll_create1(EPOLL_CLOEXEC);
            bool ok = epoll >= 0;
            // Each step runs only while `ok` holds, so the first failure ends the setup of this
            // thread's connections.
            for (size_t i = 0; ok && i < mine.size(); ++i) {
                Multiplexed& m = mine[i];
                m.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                int one = 1;
                setsockopt(m.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                timeval timeout{kReplyTimeoutMs / 1000, 0};
                setsockopt(m.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                // t + i * clientThreads is the connection's overall number, the c of the loop
                // above, so the ports are shared out evenly however many threads there are.
                address.sin_port = htons(ports[(static_cast<size_t>(t) + i * clientThreads) % ports.size()]);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ok = connect(m.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                // Warm-up, blocking: the login verified once and then cached.
                std::string request = HttpPost(m.credentials + "&cmd=getTourList&productid=5"), body;
                ok = ok && send(m.fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(request.size());
                int whole = 0;
                char chunk[16384];
                // Reads the warm-up reply to its end. Anything left of it would later be taken for
                // the answer to the first measured request.
                while (ok && whole == 0) {
                    ssize_t n = recv(m.fd, chunk, sizeof chunk, 0);
                    ok = n > 0;
                    if (ok) m.buffer.append(chunk, static_cast<size_t>(n));
                    if (ok) whole = TakeReply(m.buffer, &body);
                }
                ok = ok && whole == 1;
                epoll_event event{};
                event.events = EPOLLIN;
                // The event carries the index into `mine`, not the descriptor. `mine` must
                // therefore not be reordered or shortened from here on.
                event.data.u64 = i;
                ok = ok && epoll_ctl(epoll, EPOLL_CTL_ADD, m.fd, &event) == 0;
            }
            // A thread that could not connect still reports itself ready, or the main thread would
            // wait for it forever. It then skips the measured part, and the run ends with exit
            // code 1.
            if (!ok) broken++;
            ready++;
            while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Each thread writes only to its own vector, and the main thread reads them after the
            // joins, so no lock is needed.
            auto& times = latencies[static_cast<size_t>(t)];
            size_t inFlight = 0;
            auto sendNext = [&](Multiplexed& m) {
                // The time is checked first, so no request number is used up after the end. A
                // connection that gets nothing more to send falls idle, and the thread finishes
                // when its last outstanding reply is in.
                if (Clock::now() >= stop || issued.fetch_add(1) >= maxRequests) return;
                std::string request = HttpPost(RequestBody(cmd, m.credentials, tour, lowest, span, m.random));
                m.sentAt = Clock::now();
                // A request counts as sent only if send takes it whole; there is no loop for the
                // rest, unlike in Connection::SendAll.
                if (send(m.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(request.size())) {
                    failed++;
                    return;
                }
                m.waiting = true;
                ++inFlight;
            };
            if (ok) {
                for (Multiplexed& m : mine) sendNext(m);
            }
            epoll_event events[64];
            char chunk[16384];
            std::string body;
            // Every reply triggers the next request on the same connection, so the load follows
            // the server's speed and never exceeds one open request per connection.
            while (ok && inFlight > 0) {
                int n = epoll_wait(epoll, events, 64, kReplyTimeoutMs);
                // If 10 seconds pass without an event on any of this thread's connections, all its
                // open requests are counted as failed and the thread stops.
                if (n <= 0) {
                    failed += static_cast<int64_t>(inFlight);
                    break;
                }
                for (int e = 0; e < n; ++e) {
                    Multiplexed& m = mine[events[e].data.u64];
                    // These sockets are blocking, so MSG_DONTWAIT is needed: waiting on one of
                    // them would hold up all the others of this thread.
                    ssize_t got = recv(m.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                    if (got <= 0) {
                        if (got < 0 && errno == EAGAIN) continue;
                        // A closed socket stays readable for epoll, so leaving it registered would
                        // make the loop spin. The descriptor itself is closed at the end.
                        epoll_ctl(epoll, EPOLL_CTL_DEL, m.fd, nullptr);
                        if (m.waiting) failed++, --inFlight;
                        m.waiting = false;
                        continue;
                    }
                    m.buffer.append(chunk, static_cast<size_t>(got));
                    int whole = TakeReply(m.buffer, &body);
                    // An incomplete reply waits for the next event. Bytes on a connection without
                    // an open request are not counted as an answer.
                    if (whole == 0 || !m.waiting) continue;
                    // Timed before the content is judged, so replies with a wrong state are part
                    // of the rate and the percentiles too, besides being counted as failed.
                    times.push_back(
                        std::chrono::duration<float, std::micro>(Clock::now() - m.sentAt).count());
                    m.waiting = false;
                    --inFlight;
                    if (whole < 0 || !Answered(cmd, body)) {
                        // fetch_add returns the value before the addition, so just the first
                        // failed reply among all threads is printed instead of thousands.
                        if (failed.fetch_add(1) == 0)
                            std::cerr << "server_load: first failed reply: " << body << "\n";
                        if (whole < 0) {
                            epoll_ctl(epoll, EPOLL_CTL_DEL, m.fd, nullptr);
                            continue;
                        }
                    }
                    sendNext(m);
                }
            }
            for (Multiplexed& m : mine) {
                if (m.fd >= 0) close(m.fd);
            }
            if (epoll >= 0) close(epoll);
        });
    }
    while (ready.load() < clientThreads) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The clock starts once every thread has finished its warm-up, so connecting and the first
    // logins are not part of the figures.
    Clock::time_point start = Clock::now();
    stop = start + std::chrono::seconds(seconds);
    go = true;
    for (auto& thread : threads) thread.join();
    // Taken after the joins, so it includes the replies that were still open at `stop`; their
    // requests are in the count as well.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<float> all;
    for (const auto& times : latencies) all.insert(all.end(), times.begin(), times.end());
    std::sort(all.begin(), all.end());
    // Picks one sample by rank, without interpolation: for 150 samples, the 0.99 percentile is
    // index 148. Dividing by 1000 turns microseconds into milliseconds, and min keeps the index
    // inside the vector.
    auto percentile = [&](double p) {
        return all.empty() ? 0.0
                           : all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))] / 1000.0;
    };
    if (broken.load() > 0)
        std::cerr << "server_load: " << broken.load() << " client threads could not connect\n";
    // Columns: command, connections, requests per second, median and 99th percentile in
    // milliseconds, requests timed, failures. Run prints the same format, so the output of both
    // can stand in one table.
    std::printf("%-12s %5d %9.0f %8.2f %8.2f %8zu %6lld\n", cmd.c_str(), connections, all.size() / elapsed,
                percentile(0.5), percentile(0.99), all.size(), static_cast<long long>(failed.load()));
    return failed.load() == 0 && broken.load() == 0 ? 0 : 1;
}

int Run(const std::map<std::string, std::string>& options) {
    // Giving --client-threads at all, whatever its value, selects the epoll variant.
    if (options.count("client-threads")) return RunMultiplexed(options);
    std::vector<uint16_t> ports = Ports(options.at("ports"));
    const std::string cmd = options.at("cmd");
    int connections = static_cast<int>(Number(options, "connections", 16));
    int64_t seconds = Number(options, "seconds", 5);
    int64_t maxRequests = Number(options, "max-requests", 1000000);
    int64_t players = Number(options, "players", 200);
    int64_t tour = Number(options, "tour", 1);
    int64_t lowest = ScoreBound::Min(LevelsOf(kRealLog));
    int64_t span = std::min<int64_t>(ScoreBound::Max(LevelsOf(kRealLog)) - lowest, 1000000);

    std::atomic<int64_t> issued{0}, failed{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::vector<float>> latencies(static_cast<size_t>(connections));
    std::vector<std::thread> threads;
    // `stop` is published to the workers through `go`, as in RunMultiplexed: first written, then
    // `go` set.
    Clock::time_point start, stop;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            // Created inside the thread and used by it alone, since Connection has no locking.
            // Ports are assigned in turn: with two ports, the even connections get the first one.
            Connection connection(ports[static_cast<size_t>(c) % ports.size()]);
            int64_t player = c % players;
            std::string credentials =
                "login=player" + std::to_string(player) + "&pass=secret-" + std::to_string(player);
            std::minstd_rand random(static_cast<unsigned>(c + 1));
            std::string reply;
            // Warm-up: the login is verified once and then cached, as in a real synchronisation.
            connection.Post(credentials + "&cmd=getTourList&productid=5", &reply);
            // Counts the thread as ready whatever the warm-up gave. A failed login shows up in the
            // measured requests, whose replies are checked.
            ready++;
            while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto& mine = latencies[static_cast<size_t>(c)];
            // `issued` may end above the limit, as each thread adds to it once more before it
            // stops, but only numbers below `maxRequests` lead to a request.
            while (Clock::now() < stop && issued.fetch_add(1) < maxRequests) {
                std::string body = credentials;
                if (cmd == "cold") {
                    body = RequestBody(cmd, credentials, tour, lowest, span, random);
                } else if (cmd == "list") {
                    body += "&cmd=getTourList&productid=5";
                } else if (cmd == "table") {
                    body += "&cmd=getTourTable&tour=" + std::to_string(tour) + "&productid=5";
                } else {
                    body += "&cmd=setTourGame&tour=" + std::to_string(tour) +
                            "&score=" + std::to_string(lowest + static_cast<int64_t>(random() % span)) +
                            "&log=" + kRealLog + "&time=" + kRealDays + "&productid=5";
                }
                Clock::time_point sent = Clock::now();
                // Answered looks at the reply only if Post succeeded, because after a failure
                // `reply` may still hold an older one.
                bool ok = connection.Post(body, &reply) && Answered(cmd, reply);
                // Failed requests are timed as well, so a timeout appears as a sample of about 10
                // seconds and raises the upper percentile. RunMultiplexed leaves out requests that
                // never got a reply.
                mine.push_back(std::chrono::duration<float, std::micro>(Clock::now() - sent).count());
                if (!ok) {
                    if (failed.fetch_add(1) == 0)
                        std::cerr << "server_load: first failed reply: " << reply << "\n";
                }
            }
        });
    }
    while (ready.load() < connections) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    start = Clock::now();
    stop = start + std::chrono::seconds(seconds);
    go = true;
    for (auto& thread : threads) thread.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<float> all;
    for (const auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    auto percentile = [&](double p) {
        return all.empty() ? 0.0
                           : all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))] / 1000.0;
    };
    std::printf("%-12s %5d %9.0f %8.2f %8.2f %8zu %6lld\n", cmd.c_str(), connections, all.size() / elapsed,
                percentile(0.5), percentile(0.99), all.size(), static_cast<long long>(failed.load()));
    return failed.load() == 0 ? 0 : 1;
}

// --- crowd, hashrate ---------------------------------------------------------------------

// Players --first .. --first + --players - 1 each send one getTourList, their first request
// since the server started (a cold login), from an address of their own (127.1.x.y), on
// --connections at once; a 503 "busy" is sent again after --retry-ms (1000), as a game would at
// its next try (a real one waits for its next synchronisation, minutes). Prints how long the crowd took, its
// rate, the retries and the players' latency.
int Crowd(const std::map<std::string, std::string>& options) {
    // Unlike Run there is no warm-up and no common start signal, because the first login itself is
    // what is measured.
    std::vector<uint16_t> ports = Ports(options.at("ports"));
    int connections = static_cast<int>(Number(options, "connections", 256));
    int64_t first = Number(options, "first", 0), players = Number(options, "players", 1000);
    int64_t limit = Number(options, "seconds", 600);
    int64_t retryMs = Number(options, "retry-ms", 1000);
    std::atomic<int64_t> next{0}, retries{0}, failed{0};
    std::vector<std::vector<float>> latencies(static_cast<size_t>(connections));
    std::vector<std::thread> threads;
    // Set before the threads start, so they can read both values without waiting for a signal. The
    // time to create the threads counts towards the crowd's duration.
    Clock::time_point start = Clock::now(), stop = start + std::chrono::seconds(limit);
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            // Threads take the next player as soon as they are done with one, so about
            // `connections` players are active at once. Players not yet taken when the time is up
            // are left out of the printed count.
            for (int64_t p; (p = next.fetch_add(1)) < players && Clock::now() < stop;) {
                int64_t player = first + p;
                // Builds 127.1.x.y from the low 16 bits of p: p = 300 is 0x012C and gives
                // 127.1.1.44. After 65536 players the addresses repeat.
                uint32_t source = (127u << 24) | (1u << 16) | static_cast<uint32_t>(p & 0xFFFF);
                // A new connection for each player, closed at the end of the loop body, since a
                // source address is fixed when its socket connects.
                Connection connection(ports[static_cast<size_t>(p) % ports.size()], source);
                std::string body = "login=player" + std::to_string(player) + "&pass=secret-" +
                                   std::to_string(player) + "&cmd=getTourList&productid=5";
                std::string reply;
                Clock::time_point sent = Clock::now();
                bool ok = false;
                while (Clock::now() < stop) {
                    ok = connection.Post(body, &reply) && Answered("list", reply);
                    // Only a 503 is worth another try. A wrong state, another status or a
                    // connection that never got a reply ends this player's attempts at once.
                    if (ok || connection.LastStatus() != 503) break;
                    retries++;
                    std::this_thread::sleep_for(std::chrono::milliseconds(retryMs));
                }
                // A player still being turned away as busy when the time runs out counts as failed
                // too.
                if (!ok && failed.fetch_add(1) == 0)
                    std::cerr << "server_load: first failed crowd reply: " << connection.LastStatus() << " "
                              << reply << "\n";
                // Measured from the player's first attempt, so the waits between retries are
                // included: one busy reply at the default setting adds at least a second.
                latencies[static_cast<size_t>(c)].push_back(
                    std::chrono::duration<float, std::micro>(Clock::now() - sent).count());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<float> all;
    for (const auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    auto percentile = [&](double p) {
        return all.empty() ? 0.0
                           : all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))] / 1000.0;
    };
    // Fields: players finished, seconds, players per second, retries, median and 99th percentile
    // in milliseconds, failures.
    std::printf("crowd %zu %.2f %.1f %lld %.0f %.0f %lld\n", all.size(), elapsed, all.size() / elapsed,
                static_cast<long long>(retries.load()), percentile(0.5), percentile(0.99),
                static_cast<long long>(failed.load()));
    return failed.load() == 0 ? 0 : 1;
}

// argon2id verifications per second on --threads threads for --seconds, at --hash-cost
// (interactive by default): the machine's own limit, without the server.
int HashRate(const std::map<std::string, std::string>& options) {
    // The default differs from setup's: here the cost of a realistic hash is what matters, not a
    // quick preparation.
    auto named = HashCost::Named(options.count("hash-cost") ? options.at("hash-cost") : "interactive");
    if (!named) throw std::runtime_error("--hash-cost must be interactive, moderate or min");
    PasswordHasher hasher(*named);
    // Made once, before the clock starts, so that only verifications are counted. All threads
    // check against this one hash with the same hasher.
    const std::string hash = hasher.Hash("secret");
    int threadCount = static_cast<int>(Number(options, "threads", 8));
    Clock::time_point start = Clock::now(),
                      stop = start + std::chrono::seconds(Number(options, "seconds", 5));
    std::atomic<int64_t> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            // The time is checked between verifications, so one that has begun runs to its end and
            // is counted.
            while (Clock::now() < stop) {
                (void)hasher.Verify(hash, "secret");
                done++;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The real duration is used, not --seconds, because the last verifications end after `stop`.
    // With slow hashes the difference would otherwise inflate the rate.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("hashrate %d %.1f\n", threadCount, done.load() / elapsed);
    return 0;
}

}  // namespace

// Exit codes: 0 for success, 1 when a command failed or had failed requests, 2 for a missing or
// unknown command.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr
            << "usage: server_load setup|fill|run --option value ... (see bench/server/LoadGenerator.cpp)\n";
        return 2;
    }
    std::string command = argv[1];
    auto options = Options(argc, argv, 2);
    // Also handles bad options: a missing required one makes options.at throw, a malformed number
    // makes stoll throw. This covers the main thread only; an exception that leaves a worker
    // thread ends the process.
    try {
        if (command == "setup") return Setup(options);
        if (command == "fill") return Fill(options);
        if (command == "run") return Run(options);
        if (command == "crowd") return Crowd(options);
        if (command == "hashrate") return HashRate(options);
    } catch (const std::exception& error) {
        std::cerr << "server_load: " << error.what() << "\n";
        return 1;
    }
    std::cerr << "server_load: unknown command " << command << "\n";
    return 2;
}
