// GameRun: the real game, headless under the virtual clock, started as a child process on a hive
// of a test's own, to be killed or waited for; and the hive read back through --dump-registry.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/ChildProcess.h"

namespace reliability {

inline std::string ReadText(const std::string& path) {
    return childprocess::ReadFile(path);
}
inline void WriteText(const std::string& path, const std::string& text) {
    childprocess::WriteFile(path, text);
}

// A started program; killed (SIGKILL) and reaped by the destructor if still running.
class GameRun {
public:
    // Runs `args` (argv[0] the program) with `env` added to the environment; standard output
    // and error go to files in `dir`.
    GameRun(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir)
        : m_child(args, env, dir) {}
    ~GameRun() { Kill(); }
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    bool Started() const { return m_child.Started(); }
    // SIGKILL now (if it still runs); true when the kill found it running.
    bool Kill() { return m_child.Kill(); }
    // Waits for the end, at most `timeoutMs` (then kills; the bound grows by kWaitScale under
    // ThreadSanitizer); the exit status, or -1.
    int Wait(int timeoutMs) {
        if (!m_child.Wait(timeoutMs * kWaitScale) || !m_child.Exited()) return -1;
        return m_child.Status();
    }
    std::string Err() const { return m_child.Err(); }

private:
    // The game runs about twenty times slower under ThreadSanitizer, and more on a loaded machine
    // running the rest of the suite beside it: a bound that holds a normal run there is too short.
#if defined(__SANITIZE_THREAD__)
    static constexpr int kWaitScale = 3;
#else
    static constexpr int kWaitScale = 1;
#endif
    childprocess::Child m_child;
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
