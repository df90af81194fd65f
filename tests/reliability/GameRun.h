// GameRun: the real game, headless under the virtual clock, started as a child process on a hive
// of a test's own, to be killed or waited for; and the hive read back through --dump-registry.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace reliability {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A started program; killed (SIGKILL) and reaped by the destructor if still running.
class GameRun {
public:
    // Runs `args` (argv[0] the program) with `env` added to the environment; standard output
    // and error go to files in `dir`.
    GameRun(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir)
        : m_errPath(dir + "/stderr.txt"), m_outPath(dir + "/stdout.txt") {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& change : env)
                if (entry.rfind(change.substr(0, change.find('=') + 1), 0) == 0) replaced = true;
            if (!replaced) environment.push_back(entry);
        }
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~GameRun() { Kill(); }
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    bool Started() const { return m_pid > 0; }
    // SIGKILL now (if it still runs); true when the kill found it running.
    bool Kill() {
        if (m_pid <= 0 || m_done) return false;
        const bool running = waitpid(m_pid, &m_rawStatus, WNOHANG) == 0;
        if (running) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_rawStatus, 0);
        }
        m_done = true;
        return running;
    }
    // Waits for the end, at most `timeoutMs` (then kills); the exit status, or -1.
    int Wait(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_done && std::chrono::steady_clock::now() < end) {
            if (waitpid(m_pid, &m_rawStatus, WNOHANG) == m_pid) {
                m_done = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!m_done) {
            Kill();
            return -1;
        }
        return WIFEXITED(m_rawStatus) ? WEXITSTATUS(m_rawStatus) : -1;
    }
    std::string Err() const { return ReadText(m_errPath); }

private:
    std::string m_errPath, m_outPath;
    pid_t m_pid = -1;
    bool m_done = false;
    int m_rawStatus = 0;
};

// The hive as --dump-registry shows it: key path (below the game key) -> value name -> value.
using HiveValues = std::map<std::string, std::map<std::string, std::string>>;

// Reads the hive through the program's own dump; `ok` false when the dump failed.
inline HiveValues DumpHive(const std::string& hive, const std::string& dir, bool* ok) {
    const std::string out = dir + "/dump.txt";
    const std::string command = "'" + std::string(QUELLORBIT_BINARY) + "' --registry '" + hive +
                                "' --dump-registry > '" + out + "' 2>&1";
    *ok = std::system(command.c_str()) == 0;
    HiveValues values;
    std::istringstream lines(ReadText(out));
    const std::string game = "HKEY_CURRENT_USER\\Software\\ta-mon\\Quellorbit";
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find('\t'), second = line.find('\t', first + 1),
                     third = line.find('\t', second + 1);
        if (third == std::string::npos || line.rfind(game, 0) != 0) continue;
        values[line.substr(game.size(), first - game.size())][line.substr(first + 1, second - first - 1)] =
            line.substr(third + 1);
    }
    return values;
}

}  // namespace reliability
