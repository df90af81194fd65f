// PostgresCluster: initdb, pg_ctl, a database per test, the watchdog.
#include "tests/server/support/PostgresCluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "tests/server/support/RunProgram.h"

extern char** environ;

namespace {

// A loopback port nothing listens on now (the cluster takes it a moment later).
uint16_t FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    if (port == 0) throw std::runtime_error("cannot find a free loopback port for PostgreSQL");
    return port;
}

std::mutex g_sharedMutex;

}  // namespace

std::string PostgresCluster::Unavailable() {
    for (const char* tool : {"initdb", "pg_ctl", "postgres"}) {
        std::filesystem::path path = std::filesystem::path(kBinDir) / tool;
        if (access(path.c_str(), X_OK) != 0) {
            return "PostgreSQL 15 is not installed here (no " + path.string() +
                   "; tools/install-deps.sh installs postgresql-15)";
        }
    }
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) {
        return "the tests run as root and /usr/bin/setpriv, needed to run PostgreSQL as nobody, is missing";
    }
    return "";
}

PostgresCluster* PostgresCluster::Shared() {
    static std::unique_ptr<PostgresCluster> cluster;
    static std::string failure;
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    if (cluster) return cluster.get();
    if (!Unavailable().empty()) return nullptr;
    if (!failure.empty()) throw std::runtime_error(failure);
    try {
        cluster.reset(new PostgresCluster(ClusterAccess::kSocketOnly));
    } catch (const std::exception& error) {
        failure = error.what();
        throw;
    }
    return cluster.get();
}

std::unique_ptr<PostgresCluster> PostgresCluster::Own(ClusterAccess access) {
    if (!Unavailable().empty()) return nullptr;
    return std::unique_ptr<PostgresCluster>(new PostgresCluster(access));
}

// The settings of a throw-away test cluster: no disk flushes (the data is dropped anyway),
// connections for several servers at once, the socket in the cluster's own folder.
std::string PostgresCluster::ServerOptions() const {
    std::string listen = m_port ? "-c listen_addresses='127.0.0.1' -p " + std::to_string(m_port)
                                : std::string("-c listen_addresses=''");
    return listen + " -k " + m_dir.string() +
           " -c fsync=off -c full_page_writes=off -c synchronous_commit=off -c max_connections=300"
           " -c shared_buffers=32MB";
}

PostgresCluster::PostgresCluster(ClusterAccess access) {
    if (access == ClusterAccess::kSocketAndLoopbackPassword) m_port = FreeLoopbackPort();
    // Under /tmp whatever TMPDIR says: a socket path must stay short (about 100 bytes), and
    // the folders above it must be open to nobody.
    std::string pattern = "/tmp/qo-pg-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the PostgreSQL cluster");
    m_dir = pattern;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            throw std::runtime_error("the tests run as root and there is no user nobody to run PostgreSQL");
        if (chown(m_dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            throw std::runtime_error("cannot give " + m_dir.string() + " to nobody");
        }
        m_asUser = {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                    "--clear-groups"};
    }
    chmod(m_dir.c_str(), 0700);
    StartWatchdog();
    // The socket is trusted; TCP (only the loopback listens) asks for a password.
    RunTool("initdb",
            {"-D", (m_dir / "data").string(), "-U", "postgres", "--auth=trust", "--auth-host=scram-sha-256",
             "-E", "UTF8", "--no-locale", "--no-sync", "--no-instructions"});
    RunTool("pg_ctl", {"-D", (m_dir / "data").string(), "-l", (m_dir / "server.log").string(), "-w", "-t",
                       "60", "-o", ServerOptions(), "start"});
    m_running = true;
}

PostgresCluster::~PostgresCluster() {
    Stop();
}

void PostgresCluster::RunTool(const std::string& tool, const std::vector<std::string>& args) const {
    // Through env -C: the tools run from the cluster's folder, as the test's own folder may not
    // be open to nobody.
    std::vector<std::string> words = {"-C", m_dir.string()};
    if (!m_asUser.empty()) {
        words.push_back("/usr/bin/setpriv");
        words.insert(words.end(), m_asUser.begin(), m_asUser.end());
    }
    words.push_back((std::filesystem::path(kBinDir) / tool).string());
    words.insert(words.end(), args.begin(), args.end());
    ProgramResult result = RunProgram("/usr/bin/env", words, "");
    if (result.exitStatus != 0) {
        throw std::runtime_error(tool + " failed (status " + std::to_string(result.exitStatus) +
                                 "): " + result.out + result.err);
    }
}

void PostgresCluster::StartWatchdog() {
    // The watchdog waits on a pipe whose write end only this process holds (close-on-exec, so
    // no child inherits it). A clean end writes "stopped" first; any other end of this process
    // closes the pipe, and the watchdog stops the cluster and removes its folder.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the watchdog's pipe");
    std::vector<std::string> words = {
        "/bin/sh", "-c",
        "read word; [ \"$word\" = stopped ] && exit 0; dir=$1; shift; "
        "cd -- \"$dir\" || cd /; \"$@\" >/dev/null 2>&1; cd /; rm -rf -- \"$dir\"",
        "watchdog", m_dir.string()};
    if (!m_asUser.empty()) {
        words.push_back("/usr/bin/setpriv");
        words.insert(words.end(), m_asUser.begin(), m_asUser.end());
    }
    for (std::string word :
         {std::string(kBinDir) + "/pg_ctl", std::string("-D"), (m_dir / "data").string(), std::string("-m"),
          std::string("immediate"), std::string("-w"), std::string("stop")}) {
        words.push_back(word);
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: a signal to the test's process group does not take the watchdog along.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[0]);
    if (failed != 0) {
        close(ends[1]);
        throw std::runtime_error("cannot start the cluster's watchdog");
    }
    m_watchdog = ends[1];
}

void PostgresCluster::Stop() {
    if (m_running) {
        try {
            RunTool("pg_ctl", {"-D", (m_dir / "data").string(), "-m", "fast", "-w", "-t", "60", "stop"});
            m_running = false;
        } catch (const std::exception&) {
            // Left to the watchdog, which stops it without waiting for clients.
        }
    }
    if (m_watchdog >= 0) {
        if (!m_running) (void)!write(m_watchdog, "stopped\n", 8);
        close(m_watchdog);
        m_watchdog = -1;
    }
    if (!m_running) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

void PostgresCluster::Restart() {
    RunTool("pg_ctl", {"-D", (m_dir / "data").string(), "-l", (m_dir / "server.log").string(), "-w", "-t",
                       "60", "-m", "fast", "-o", ServerOptions(), "restart"});
}

std::string PostgresCluster::Uri(const std::string& database) const {
    // The socket folder as the host, percent-encoded ('/' is %2F) as a URI's host must be.
    std::string host;
    for (char c : m_dir.string()) host += c == '/' ? std::string("%2F") : std::string(1, c);
    if (m_port) host += ":" + std::to_string(m_port);  // names the socket file too
    return "postgresql://postgres@" + host + "/" + database;
}

std::string PostgresCluster::Exec(const std::string& database, const std::string& sql) const {
    PGconn* conn = PQconnectdb(Uri(database).c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
    } else {
        PGresult* result = PQexec(conn, sql.c_str());
        ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQresultErrorMessage(result);
        PQclear(result);
    }
    PQfinish(conn);
    return error;
}

std::string PostgresCluster::CreateDatabase() {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(g_sharedMutex);
        name = "qo_test_" + std::to_string(++m_databases);
    }
    PGconn* conn = PQconnectdb(Uri("postgres").c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
    } else {
        // The name is made here from a counter, never from outside input.
        PGresult* made = PQexec(conn, ("CREATE DATABASE " + name).c_str());
        if (PQresultStatus(made) != PGRES_COMMAND_OK) error = PQresultErrorMessage(made);
        PQclear(made);
    }
    PQfinish(conn);
    if (!error.empty()) throw std::runtime_error("cannot create a test database: " + error);
    return Uri(name);
}

std::vector<std::filesystem::path> PostgresCluster::DataFiles() {
    PGconn* conn = PQconnectdb(Uri("postgres").c_str());
    PQclear(PQexec(conn, "CHECKPOINT"));
    PQfinish(conn);
    std::vector<std::filesystem::path> files;
    for (const char* part : {"base", "pg_wal"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir / "data" / part)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    return files;
}
