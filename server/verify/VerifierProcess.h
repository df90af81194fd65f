// VerifierProcess: the game's replay verifier run as a child process inside limits.
//
// `PROGRAM --verify-replay FILE` with FILE the replay written to a private temporary folder
// (the child's working folder and HOME, removed afterwards). The child gets, before exec:
//   - RLIMIT_CPU (soft: the limit, SIGXCPU; hard: one second later, SIGKILL), RLIMIT_AS (its
//     address space), RLIMIT_FSIZE 0 (it can write no file), RLIMIT_NOFILE 64, RLIMIT_CORE 0;
//   - a network namespace of its own with nothing but a down loopback (unshare of a user and
//     a network namespace, which Debian allows an unprivileged user), when CanIsolateNetwork;
//   - stdin /dev/null, stdout and stderr pipes to this process, no other descriptor, an
//     environment of PATH, HOME and the XDG folders (the temporary folder) only;
//   - a process group of its own, so that a time-out kills whatever it started too.
// The parent reads both pipes (at most maxOutputBytes together) until the child ends, the
// wall-clock time-out passes or `stop` is set; then the group is killed with SIGKILL.
// Depends on POSIX and Linux calls only. Run may be called from several threads at once
// (every descriptor is close-on-exec, so one child never inherits another's pipes).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct VerifierLimits {
    static constexpr int64_t kDefaultCpuSeconds = 10;
    static constexpr int64_t kDefaultMemoryBytes = int64_t{1} << 30;
    static constexpr int64_t kDefaultTimeoutMs = 30000;
    static constexpr size_t kDefaultMaxOutputBytes = 256 * 1024;

    int64_t cpuSeconds = kDefaultCpuSeconds;
    int64_t memoryBytes = kDefaultMemoryBytes;
    int64_t timeoutMs = kDefaultTimeoutMs;  // wall-clock, from the start
    size_t maxOutputBytes = kDefaultMaxOutputBytes;
    bool isolateNetwork = true;  // fail the run when the namespace cannot be made
};

// How a run ended.
enum class VerifierEnd {
    kExited,         // exitCode says how
    kSignalled,      // killed by `signal` (a crash, or SIGXCPU/SIGKILL at the CPU limit)
    kTimedOut,       // ran past the time-out: killed
    kOutputTooLong,  // wrote more than maxOutputBytes: killed
    kStopped,        // the caller asked it to stop: killed
    kNotStarted,     // no child (failure says why)
};

struct VerifierRun {
    VerifierEnd end = VerifierEnd::kNotStarted;
    int exitCode = 0;
    int signal = 0;
    std::string out;
    std::string err;
    std::string failure;
};

class VerifierProcess {
public:
    VerifierProcess(std::string program, VerifierLimits limits);

    // Re-plays one replay (its bytes) and gives what the child did.
    VerifierRun Verify(const std::string& replay, const std::atomic<bool>* stop) const;
    // `PROGRAM --version`: its first line, or none and *why.
    std::optional<std::string> Version(std::string* why) const;
    // Runs the program with these arguments in `workDir`.
    VerifierRun Run(const std::vector<std::string>& args, const std::string& workDir,
                    const std::atomic<bool>* stop) const;

    const std::string& Program() const { return m_program; }
    const VerifierLimits& Limits() const { return m_limits; }

    // True when a child of this process can enter network namespace of its own (tried once,
    // in a child that does nothing else).
    static bool CanIsolateNetwork();

private:
    std::string m_program;
    VerifierLimits m_limits;
};
