// ServeCommand: flags into ServerOptions, the server started, signals and housekeeping.
#include "server/admin/ServeCommand.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <ostream>

#include "server/admin/AdminCli.h"
#include "server/admin/ArgList.h"
#include "server/admin/ReplayServing.h"
#include "server/admin/ServeConfig.h"
#include "server/app/TournamentServer.h"
#include "server/check/GameCheck.h"
#include "server/common/Clock.h"
#include "server/common/RandomSeed.h"
#include "server/common/TimeText.h"
#include "server/http/ListenAddress.h"
#include "server/http/RequestLog.h"
#include "server/http/TlsCredentials.h"
#include "server/protocol/FieldParse.h"
#include "server/storage/Storage.h"
#include "server/storage/StorageFactory.h"

// Runs the tournament server until a stop signal arrives. RunServeCommand lets ApplyConfigFile
// merge a configuration file's settings with the typed words, then parses the result and checks it
// into ServerOptions, DbSettings and ReplayServeSettings. Only then does it open the database,
// block the stop signals, and start replay serving followed by the server. The main thread
// alternates between housekeeping and waiting for SIGINT or SIGTERM, and shuts down in the order
// drain, server, replay workers.
const char* const kServeHelp =
    "Usage: quellorbit-server [--db PATH] serve [OPTIONS]\n"
    "Answers the game's tournament requests (POST /tamon/taGamePort.jsp) and serves the web\n"
    "pages (/: tournaments, tables, sign-up, accounts) until SIGINT or SIGTERM, and writes one\n"
    "line per request to standard error.\n"
    "  --listen HOST:PORT            address to listen on (127.0.0.1:8080; :80 for real use): a\n"
    "                                numeric host ([::1]:8080 for IPv6), localhost, or none for\n"
    "                                every IPv4 address\n"
    "  --config FILE                 settings from FILE, one \"key = value\" a line (a flag without\n"
    "                                its --; flags on the command line win); default\n"
    "                                /etc/quellorbit-server/server.conf when it exists\n"
    "  --no-config                   read no configuration file\n"
    "  --tls-cert FILE               serve HTTPS with this PEM certificate (chain) ...\n"
    "  --tls-key FILE                ... and this PEM private key; cookies are then Secure\n"
    "  --metrics-listen HOST:PORT    answer GET /metrics (Prometheus' text format) on this\n"
    "                                separate address; none by default\n"
    "  --threads N                   HTTP thread pool (one per processor)\n"
    "  --db-workers N                threads that run the requests' database work, so a slow\n"
    "                                database never holds up other connections (16; 0: on the\n"
    "                                HTTP threads)\n"
    "  --max-body BYTES              largest request body, larger gets 413 (65536)\n"
    "  --max-connections N           open connections in all (1024); more get 503\n"
    "  --max-connections-per-address N  open connections from one address (64)\n"
    "  --idle-timeout DUR            a connection that sends no request for this long is closed (30s)\n"
    "  --request-timeout DUR         a request must arrive whole within this from its first line (10s)\n"
    "  --grace DUR                   games are taken this long after a tournament's end (1h)\n"
    "  --lockout-failures N          failed logins that lock a user name (5) ...\n"
    "  --lockout-window DUR          ... within this time (10m) ...\n"
    "  --lockout-time DUR            ... for this long (15m); counted per name and address\n"
    "  --stranger-failures N         failed logins of a name from addresses it never logged in\n"
    "                                from that lock it for those addresses (25 per hour)\n"
    "  --address-failures N          failed logins from one address that lock it for the names it\n"
    "                                never logged in as (20 in 10m, for 15m)\n"
    "  --signup-limit N              new accounts from one address per hour (10)\n"
    "  --hashing-threads N           threads that verify and hash passwords (8)\n"
    "  --cold-logins-per-address N   logins from one address waiting for or in a verification (16);\n"
    "                                more are answered 503 busy, and addresses are served in turns\n"
    "  --verify-cache DUR            how long a verified password is remembered (1d; 0 turns it off)\n"
    "  --hash-cost interactive|moderate|min  the cost of the dummy verification for unknown users;\n"
    "                                match the cost the passwords were hashed with (interactive)\n"
    "  --keep-refused DAYS           refused games are removed this many days after they arrived (90)\n"
    "  --max-log BYTES               longest score log taken; longer is BAD_REQUEST (32768)\n"
    "  --games-kept N                games of one account kept in full within an hour (60) ...\n"
    "  --refused-kept N              ... of which refused ones (5); beyond, a game is only counted\n"
    "  --no-signup                   no sign-up page: only the admin creates accounts\n"
    "  --https                       the pages are reached over https (a proxy in front): the\n"
    "                                session cookies are marked Secure\n"
    "  --trusted-proxy ADDR[/BITS]   a proxy in front (repeatable; IPv4 or IPv6): only for its\n"
    "                                connections is the client address taken from X-Forwarded-For\n"
    "                                (the right-most address not itself trusted) or X-Real-IP\n"
    "  --drain-timeout DUR           on SIGTERM: accept no more, answer the requests in flight,\n"
    "                                close every connection and exit; at most this long (20s)\n"
    "  --quiet                       no request log\n"
    "PostgreSQL (--db postgresql://...): every wait on the database is bounded\n"
    "  --db-pool N                   connections open at most, idle and busy (10)\n"
    "  --db-pool-idle DUR            an idle connection is closed after this (60s)\n"
    "  --db-connect-timeout DUR      a connection must be made within this (5s)\n"
    "  --db-statement-timeout DUR    a statement, and a wait for a free connection (5s)\n"
    "  --db-lock-timeout DUR         a wait for a row or table lock (2s)\n"
    "  --db-idle-in-transaction DUR  a transaction left open is ended by PostgreSQL (10s)\n"
    "  --db-tcp-timeout DUR          a silent peer is given up (keepalives, tcp_user_timeout) (10s)\n"
    "Replays (a tournament's mode: tour add --replays; docs/server-protocol.md):\n"
    "  --verifier PATH               the game that re-plays replays (/usr/games/quellorbit)\n"
    "  --verifiers N                 verifications at once (half the processors; 0: none here)\n"
    "  --verify-timeout DUR          one verification's wall-clock time (30s) ...\n"
    "  --verify-cpu DUR              ... its CPU time (10s) ...\n"
    "  --verify-memory MIB           ... and its address space (1024); beyond, it is killed\n"
    "DUR is a whole number with an optional unit: 90, 90s, 15m, 2h, 7d.\n";

namespace {

// How often the serving loop runs the housekeeping (series, expired sessions, old refused games).
constexpr int kHousekeepingSeconds = 60;
// How long refused games are kept for the admin (--keep-refused).
constexpr uint64_t kDefaultKeepRefusedDays = 90;
// Equals 36500 days. In seconds that is 3153600000, more than a signed 32-bit number holds, so the
// cutoff in the serving loop is computed in int64_t.
constexpr uint64_t kMostKeepRefusedDays = 100 * 365;
// How long a stop signal waits for the requests in flight (--drain-timeout).
constexpr int64_t kDefaultDrainSeconds = 20;

// An absent flag succeeds and leaves *value as it was, so whatever the caller put there is the
// default. Zero parses but is refused here; a flag for which 0 has a meaning, such as
// --db-workers, has to be parsed separately.
bool ReadCount(const ArgList& args, const char* name, uint64_t max, uint64_t* value, std::string* error) {
    auto text = args.Value(name);
    if (!text) return true;
    auto parsed = ParseUnsignedField(*text, max);
    if (!parsed || *parsed == 0) {
        *error = std::string("--") + name + " must be a number from 1 to " + std::to_string(max);
        return false;
    }
    *value = *parsed;
    return true;
}

// Declared ahead of its definition because ReadDbSettings calls it.
bool ReadDuration(const ArgList& args, const char* name, bool zeroAllowed, int64_t* seconds,
                  std::string* error);

// The --db-* flags: how long the server waits on PostgreSQL, and its pool.
bool ReadDbSettings(const ArgList& args, DbSettings* settings, std::string* error) {
    // ReadCount writes through a uint64_t pointer, so the pool size passes through a local and is
    // cast back afterwards. The limit of 10000 keeps that cast exact.
    uint64_t pool = settings->poolMax;
    bool ok =
        ReadCount(args, "db-pool", 10000, &pool, error) &&
        ReadDuration(args, "db-pool-idle", false, &settings->poolIdleSeconds, error) &&
        ReadDuration(args, "db-connect-timeout", false, &settings->connectTimeoutSeconds, error) &&
        ReadDuration(args, "db-statement-timeout", false, &settings->statementTimeoutSeconds, error) &&
        ReadDuration(args, "db-lock-timeout", false, &settings->lockTimeoutSeconds, error) &&
        ReadDuration(args, "db-idle-in-transaction", false, &settings->idleInTransactionSeconds, error) &&
        ReadDuration(args, "db-tcp-timeout", false, &settings->tcpTimeoutSeconds, error);
    settings->poolMax = static_cast<size_t>(pool);
    return ok;
}

// The counterpart of ReadCount for times, in whole seconds. zeroAllowed decides about 0:
// --verify-cache 0 passes because it turns the cache off, while --idle-timeout 0 is a usage error.
// An absent flag leaves *seconds at the caller's default.
bool ReadDuration(const ArgList& args, const char* name, bool zeroAllowed, int64_t* seconds,
                  std::string* error) {
    auto text = args.Value(name);
    if (!text) return true;
    auto parsed = ParseDuration(*text);
    if (!parsed || (!zeroAllowed && *parsed == 0)) {
        *error = std::string("--") + name + " must be a duration such as 90s, 15m or 2h" +
                 (zeroAllowed ? "" : " (more than 0)");
        return false;
    }
    *seconds = *parsed;
    return true;
}

// The serve flags that take a value, those that take none, and the repeatable one.
const std::set<std::string>& ValuedFlags() {
    // Built on the first call and shared by reference afterwards. The db option is not in it,
    // because RunServerCli has already taken --db out of the words; ApplyConfigFile adds it for
    // the file alone. A new flag with a value must be listed here, or ArgList::Parse reports it as
    // unknown.
    static const std::set<std::string> valued = {
        "listen", "threads", "max-body", "max-connections", "max-connections-per-address", "idle-timeout",
        "request-timeout", "grace", "lockout-failures", "lockout-window", "lockout-time", "verify-cache",
        "hash-cost", "keep-refused", "max-log", "games-kept", "refused-kept", "stranger-failures",
        "address-failures", "signup-limit", "hashing-threads", "cold-logins-per-address", "drain-timeout",
        "tls-cert", "tls-key", "metrics-listen", "db-workers",
        // the database's bounds
        "db-pool", "db-pool-idle", "db-connect-timeout", "db-statement-timeout", "db-lock-timeout",
        "db-idle-in-transaction", "db-tcp-timeout",
        // replay verification (ReplayServing)
        "verifier", "verifiers", "verify-timeout", "verify-cpu", "verify-memory"};
    return valued;
}
// Used for the configuration file as well as the command line, so a name added here is known to
// both.
const std::set<std::string> kPlainFlags = {"quiet", "no-signup", "https"};
// Kept out of ValuedFlags because ArgList::Parse refuses an option given twice. RunServeCommand
// collects these values itself, before it parses the rest.
const std::set<std::string> kRepeatedFlags = {"trusted-proxy"};
// Read when it exists and neither --config nor --no-config is given.
const char* const kDefaultConfigFile = "/etc/quellorbit-server/server.conf";

// Takes --config FILE / --no-config out of `words` and puts the file's settings before the
// rest; *context gets the file's db unless the command line gave one. False and *error (a
// bad file or line) otherwise.
bool ApplyConfigFile(std::vector<std::string>* words, AdminContext* context, std::optional<ServeConfig>* used,
                     std::string* error) {
    std::string path;
    bool given = false;
    bool none = false;
    std::vector<std::string> rest;
    for (size_t i = 0; i < words->size(); ++i) {
        const std::string& word = (*words)[i];
        // Nothing after -- is an option, so a --config there is left alone. The marker itself is
        // copied too, since ArgList::Parse still has to see it.
        if (word == "--") {
            rest.insert(rest.end(), words->begin() + static_cast<long>(i), words->end());
            break;
        }
        if (word == "--no-config") {
            none = true;
        } else if (word == "--config" || word.rfind("--config=", 0) == 0) {
            if (given) {
                *error = "--config is given twice";
                return false;
            }
            if (word == "--config") {
                if (i + 1 >= words->size()) {
                    *error = "--config needs a value";
                    return false;
                }
                // ++i also consumes the path, which would otherwise land in rest as a stray
                // positional word.
                path = (*words)[++i];
            } else {
                // Drops the nine characters of "--config=".
                path = word.substr(9);
            }
            given = true;
        } else {
            rest.push_back(word);
        }
    }
    // Tested after the loop because the two options may come in either order.
    if (given && none) {
        *error = "--config and --no-config together";
        return false;
    }
    // The default file may be absent without complaint, whereas a path given with --config goes to
    // Read untested. access checks only that the file exists; whether it can be read shows when
    // Read opens it.
    if (!given && !none && access(kDefaultConfigFile, F_OK) == 0) path = kDefaultConfigFile;
    // With no file to read, the words go back without --no-config, and *used stays empty, so the
    // caller's messages carry no place in a file.
    if (path.empty()) {
        *words = std::move(rest);
        return true;
    }
    // Built inside the caller's optional, so it outlives this call and can still locate a wrong
    // value that is found later.
    ServeConfig& config = used->emplace();
    // A copy, so that adding db does not change the shared set, which is used again to parse the
    // command words.
    std::set<std::string> valued = ValuedFlags();
    valued.insert("db");
    if (!config.Read(path, valued, kPlainFlags, kRepeatedFlags, error)) return false;
    // dbGiven stands for the command line alone. A typed --db therefore beats the file, and the
    // file beats the default path already in context->db. A file without a db changes nothing.
    if (!context->dbGiven && !config.Value("db").empty()) context->db = config.Value("db");
    // A database password in a file everyone may read is told (never shown).
    std::string db = config.Value("db");
    struct stat file {};
    // The text counts as holding a password when ShownDatabase has to alter it. The test uses the
    // file's own db, even if a typed --db won, because the password lies in the file either way.
    // If stat fails there is no warning, and startup goes on in every case.
    if (!db.empty() && ShownDatabase(db) != db && stat(path.c_str(), &file) == 0 &&
        (file.st_mode & S_IROTH)) {
        context->err << "quellorbit-server: warning: " << path
                     << " holds a database password and every user may read it; keep the password in"
                        " the server user's ~/.pgpass, or chmod o-r the file\n";
    }
    *words = config.MergedWith(rest);
    return true;
}

}  // namespace

// Wrong flags return status 2 before the database is opened. TLS files that do not load, a
// database that does not open and a server that does not start give status 1. Once the serving
// loop is reached the result is 0, since a failed housekeeping round is only reported.
int RunServeCommand(const AdminContext& givenContext, const std::vector<std::string>& givenWords) {
    ArgList args;
    std::string error;
    // Working copies: the configuration file may replace db and add words, while the caller's
    // context and words are const.
    AdminContext context = givenContext;
    std::vector<std::string> words = givenWords;
    std::optional<ServeConfig> config;
    if (!ApplyConfigFile(&words, &context, &config, &error)) return context.Usage(error);
    // A wrong value from the file is told with its line.
    auto usage = [&context, &config](const std::string& message) {
        return context.Usage(config ? config->Located(message) : message);
    };
    const std::set<std::string>& valued = ValuedFlags();
    // --trusted-proxy may be given more than once: its values are taken out first.
    std::vector<std::string> rest;
    std::vector<std::string> proxies;
    // Sorts the words in two: proxy values go to proxies in the order found, and everything else
    // goes to rest for ArgList::Parse.
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            // The marker goes along, so ArgList files what follows as positional, and the check
            // after parsing refuses it.
            rest.insert(rest.end(), words.begin() + static_cast<long>(i), words.end());
            break;
        }
        if (word == "--trusted-proxy") {
            if (i + 1 >= words.size()) return usage("--trusted-proxy needs a value");
            proxies.push_back(words[++i]);
        } else if (word.rfind("--trusted-proxy=", 0) == 0) {
            // Drops the sixteen characters of "--trusted-proxy=".
            proxies.push_back(word.substr(16));
        } else {
            rest.push_back(word);
        }
    }
    if (!args.Parse(rest, valued, kPlainFlags, &error)) return usage(error);
    // This also catches everything typed after --, even words that look like options.
    if (!args.Positional().empty()) return usage("serve takes no words, only options");

    ServerOptions options;
    options.listen = args.Value("listen").value_or(options.listen);
    // A wrong address is a wrong command line (status 2), not a failure to listen.
    if (!ListenAddress::Parse(options.listen, &error)) {
        return usage("--listen " + error + " (give HOST:PORT, localhost:PORT or :PORT)");
    }
    // Each local starts from the option's default, so an absent flag writes the same value back.
    // They are 64 bits wide because ReadCount stores a uint64_t. threads starts at 0, which
    // --threads itself cannot give, so 0 reaches the options only when the flag is absent.
    uint64_t threads = 0, maxBody = options.http.maxBodyBytes, maxConnections = options.http.maxConnections,
             perAddress = options.http.maxConnectionsPerAddress, failures = options.lockout.failures,
             keepRefusedDays = kDefaultKeepRefusedDays, maxLog = options.protocol.maxLogBytes,
             gamesKept = static_cast<uint64_t>(options.protocol.quota.gamesKept),
             refusedKept = static_cast<uint64_t>(options.protocol.quota.refusedKept),
             strangerFailures = options.lockout.strangerFailures,
             addressFailures = options.lockout.addressFailures, signups = options.lockout.signups,
             hashingThreads = options.http.hashingThreads, databaseWorkers = options.http.databaseWorkers,
             coldPerAddress = options.http.maxHashingPerAddress;
    // The options hold milliseconds while the flags are read in seconds. These are multiplied back
    // further down: --idle-timeout 2m is read as 120 and stored as 120000.
    int64_t idle = options.http.idleTimeoutMs / 1000, request = options.http.requestTimeoutMs / 1000,
            drainSeconds = kDefaultDrainSeconds;
    // && stops at the first wrong flag, so error holds the message for that one and the later
    // flags are not read. The upper limits also protect the casts below: no count that is narrowed
    // to int or unsigned can exceed 1000000.
    bool ok = ReadCount(args, "threads", 1024, &threads, &error) &&
              ReadCount(args, "max-body", 64ull << 20, &maxBody, &error) &&
              ReadCount(args, "max-connections", 1000000, &maxConnections, &error) &&
              ReadCount(args, "max-connections-per-address", 1000000, &perAddress, &error) &&
              ReadCount(args, "lockout-failures", 1000000, &failures, &error) &&
              ReadCount(args, "keep-refused", kMostKeepRefusedDays, &keepRefusedDays, &error) &&
              ReadCount(args, "max-log", 64ull << 20, &maxLog, &error) &&
              ReadCount(args, "games-kept", 1000000, &gamesKept, &error) &&
              ReadCount(args, "refused-kept", 1000000, &refusedKept, &error) &&
              ReadCount(args, "stranger-failures", 1000000, &strangerFailures, &error) &&
              ReadCount(args, "address-failures", 1000000, &addressFailures, &error) &&
              ReadCount(args, "signup-limit", 1000000, &signups, &error) &&
              ReadCount(args, "hashing-threads", 256, &hashingThreads, &error) &&
              ReadCount(args, "cold-logins-per-address", 1000000, &coldPerAddress, &error) &&
              ReadDuration(args, "idle-timeout", false, &idle, &error) &&
              ReadDuration(args, "request-timeout", false, &request, &error) &&
              ReadDuration(args, "drain-timeout", true, &drainSeconds, &error) &&
              ReadDuration(args, "grace", true, &options.protocol.graceSeconds, &error) &&
              ReadDuration(args, "lockout-window", false, &options.lockout.windowSeconds, &error) &&
              ReadDuration(args, "lockout-time", false, &options.lockout.lockSeconds, &error) &&
              ReadDuration(args, "verify-cache", true, &options.verifyCacheSeconds, &error);
    if (!ok) return usage(error);
    // --db-workers 0 runs the handlers on the HTTP threads (the old way, for comparisons).
    if (auto workers = args.Value("db-workers")) {
        // Parsed without ReadCount, which would refuse the 0 that is valid here.
        auto parsed = ParseUnsignedField(*workers, 1024);
        if (!parsed) return usage("--db-workers must be a number from 0 to 1024");
        databaseWorkers = *parsed;
    }
    if (auto cost = args.Value("hash-cost")) {
        auto named = HashCost::Named(*cost);
        if (!named) return usage("--hash-cost must be interactive, moderate or min");
        options.hashCost = *named;
    }
    options.http.threads = static_cast<unsigned>(threads);
    options.http.maxBodyBytes = maxBody;
    options.http.maxConnections = static_cast<unsigned>(maxConnections);
    options.http.maxConnectionsPerAddress = static_cast<unsigned>(perAddress);
    options.http.idleTimeoutMs = idle * 1000;
    options.http.requestTimeoutMs = request * 1000;
    options.lockout.failures = static_cast<int>(failures);
    options.protocol.maxLogBytes = maxLog;
    options.protocol.quota.gamesKept = static_cast<int>(gamesKept);
    // Refused games are part of the games kept, so their share cannot be larger than the whole:
    // --games-kept 3 with --refused-kept 5 gives 3.
    options.protocol.quota.refusedKept = static_cast<int>(std::min(refusedKept, gamesKept));
    options.lockout.strangerFailures = static_cast<int>(strangerFailures);
    options.lockout.addressFailures = static_cast<int>(addressFailures);
    options.lockout.signups = static_cast<int>(signups);
    options.http.hashingThreads = static_cast<unsigned>(hashingThreads);
    options.http.databaseWorkers = static_cast<unsigned>(databaseWorkers);
    options.http.maxHashingPerAddress = static_cast<size_t>(coldPerAddress);
    options.web.signupOpen = !args.Has("no-signup");
    options.web.https = args.Has("https");
    for (const std::string& proxy : proxies) {
        if (!options.http.trustedProxies.Add(proxy, &error)) return usage(error);
    }
    if (auto metricsListen = args.Value("metrics-listen")) {
        if (!ListenAddress::Parse(*metricsListen, &error)) {
            return usage("--metrics-listen " + error + " (give HOST:PORT, localhost:PORT or :PORT)");
        }
        options.metricsListen = *metricsListen;
    }
    auto tlsCert = args.Value("tls-cert");
    auto tlsKey = args.Value("tls-key");
    // The two differ only when exactly one was given. Past this line both are there or neither is,
    // so testing tlsCert alone is enough.
    if (tlsCert.has_value() != tlsKey.has_value()) return usage("--tls-cert and --tls-key go together");
    if (tlsCert) {
        // A file that cannot be read or is not PEM is a failure to start (status 1), named.
        options.http.tls = TlsCredentials::Load(*tlsCert, *tlsKey, &error);
        if (!options.http.tls) return context.Fail(error);
    }

    DbSettings dbSettings;
    if (!ReadDbSettings(args, &dbSettings, &error)) return usage(error);
    // Read before OpenDb, so that a wrong replay flag is told before a connection is made or a
    // missing SQLite file is created.
    ReplayServeSettings replaySettings;
    if (!ReadReplayServeSettings(args, &replaySettings, &error)) return usage(error);
    auto storage = context.OpenDb(dbSettings);
    // OpenDb has already written the reason to err, so only the status is left to give.
    if (!storage) return kExitFailure;

    // The signals are waited for here; every thread started from now on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // sigtimedwait needs the signals blocked; otherwise SIGINT or SIGTERM would end the process by
    // default, with no drain. A signal that arrives during startup stays pending and is picked up
    // by the first wait in the loop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SystemClock clock;
    // With --quiet the log gets a null stream, but the object still exists, because the server is
    // given its address.
    RequestLog log(args.Has("quiet") ? nullptr : stderr);
    // Storage, clock and log are declared earlier, so they are destroyed after the server that
    // uses them.
    TournamentServer server(*storage, clock, CheckGame, options, &log);
    ReplayServing replays;
    // Has to come before server.Start, because it gives the server its replay store and the hook
    // that wakes the workers. False means the store could not be opened; a verifier that does not
    // run only leaves a warning.
    if (!replays.Start(context.db, dbSettings, replaySettings, *storage, clock, server, context.err,
                       &error)) {
        return context.Fail(error);
    }
    // Replay workers may be running by now. If the server cannot start, the destructor of replays
    // stops them on the way out.
    if (!server.Start(&error)) return context.Fail(error);
    context.err << "quellorbit-server: serving on " << options.listen << " (port " << server.Port()
                << "), database " << ShownDatabase(context.db);
    if (options.http.tls) context.err << ", over https";
    // Port 0 means here that no metrics address is being served.
    if (server.MetricsPort() != 0) {
        context.err << ", metrics on " << options.metricsListen << " (port " << server.MetricsPort() << ")";
    }
    context.err << std::endl;

    // The housekeeping runs at the start and then once a period (a stop signal that arrives
    // meanwhile waits for it).
    for (;;) {
        // A StorageError skips the remaining steps of this round but does not end the server. The
        // next round tries all three again.
        try {
            // One reading of the clock serves the whole round, so the three steps agree on what is
            // past.
            int64_t now = clock.NowUtc();
            storage->AdvanceSeries(now, now + options.protocol.listWindowSeconds, RandomSeed);
            storage->DeleteExpiredSessions(now);
            // Games that arrived before this cutoff are due for removal. With the default of 90
            // days it lies 7776000 seconds before now. The cast makes the product signed 64-bit
            // before it is subtracted.
            storage->PruneRefused(now - static_cast<int64_t>(keepRefusedDays) * 86400);
        } catch (const StorageError& failure) {
            context.err << "quellorbit-server: housekeeping: " << failure.what() << std::endl;
        }
        timespec wait{kHousekeepingSeconds, 0};
        // Serves as both the pause between rounds and the wait for a stop. It returns the signal's
        // number, or -1 with EAGAIN once the 60 seconds have passed.
        int signal = sigtimedwait(&stopSignals, nullptr, &wait);
        if (signal == SIGINT || signal == SIGTERM) break;
        // A timeout or an interrupted wait leads to the next round. After any other error waiting
        // would fail at once each time, so the loop ends and the server shuts down instead of
        // spinning.
        if (signal < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    context.err << "quellorbit-server: stopping" << std::endl;
    // The time limit is passed in milliseconds. Running over it is only reported, and the shutdown
    // continues with the same exit status.
    if (server.Drain(drainSeconds * 1000) == DrainEnd::kTimedOut) {
        context.err << "quellorbit-server: the drain took over " << drainSeconds
                    << "s; the connections left are closed" << std::endl;
    }
    // The server stops before the replay workers, because its hook calls into the pool that
    // replays owns.
    server.Stop();
    replays.Stop();
    return kExitOk;
}
