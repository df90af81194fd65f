// PostgresCluster: a real PostgreSQL 15 cluster of the test process's own, in a temporary
// folder, listening only on a Unix socket in that folder.
//
// Depends on Debian's postgresql-15 (initdb and pg_ctl under kBinDir, called by absolute path)
// and libpq. PostgreSQL refuses to run as root, so when the tests run as root (CI) the cluster
// is made and run as `nobody` through setpriv, in a folder owned by that user; otherwise as the
// user running the tests. Only that user (and root) can reach the socket; the databases trust
// it. The cluster is stopped and its folder removed when the process ends; a watchdog process
// does the same if the test process dies without ending (a crash, a kill), so no server is
// left running.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Who can reach a cluster: the shared one only through its socket (trusted); a cluster of a
// test's own may also listen on 127.0.0.1, where roles log in with a password (scram-sha-256).
enum class ClusterAccess { kSocketOnly, kSocketAndLoopbackPassword };

class PostgresCluster {
public:
    static constexpr const char* kBinDir = "/usr/lib/postgresql/15/bin";

    // Why PostgreSQL cannot run here (its programs are not installed), or empty when it can.
    static std::string Unavailable();
    // The process's cluster, started on first use. Null when Unavailable() says why; throws
    // std::runtime_error when PostgreSQL is there but the cluster cannot be made or started.
    static PostgresCluster* Shared();
    // A cluster for one test alone (it may stop it), stopped and removed with the object.
    static std::unique_ptr<PostgresCluster> Own(ClusterAccess access);

    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // A new empty database; gives its postgresql:// URI.
    std::string CreateDatabase();
    // The URI of an existing database of the cluster.
    std::string Uri(const std::string& database) const;
    // The files that hold the cluster's data (tables and write-ahead log), after a checkpoint
    // has written every committed change to them.
    std::vector<std::filesystem::path> DataFiles();
    // Stops the server (every connection is dropped) and starts it again.
    void Restart();
    // The folder that holds the socket and the data.
    const std::filesystem::path& Dir() const { return m_dir; }
    // The TCP port on 127.0.0.1 (kSocketAndLoopbackPassword), else 0.
    uint16_t Port() const { return m_port; }
    // Runs SQL as the superuser on a database of the cluster; the error text, empty when it ran.
    std::string Exec(const std::string& database, const std::string& sql) const;
    // Stops the server (every connection is dropped) and removes the folder.
    void Stop();

private:
    explicit PostgresCluster(ClusterAccess access);
    // Runs one of PostgreSQL's programs as the cluster's user; throws with its output on failure.
    void RunTool(const std::string& tool, const std::vector<std::string>& args) const;
    void StartWatchdog();
    std::string ServerOptions() const;

    std::filesystem::path m_dir;
    std::vector<std::string> m_asUser;  // the setpriv prefix when running as root, else empty
    int m_watchdog = -1;                // write end of the watchdog's pipe
    int m_databases = 0;
    bool m_running = false;
    uint16_t m_port = 0;
};
