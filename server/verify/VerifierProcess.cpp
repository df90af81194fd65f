// VerifierProcess: fork, the child's limits, exec, and the parent's bounded wait.
//
// Sections: the child, the parent, verifying and the version.
#include "server/verify/VerifierProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace {

// Exit codes of a child that never reached the verifier.
constexpr int kExecFailed = 127;
constexpr int kSetupFailed = 126;
constexpr int kMaxOpenFiles = 64;
constexpr int kPollSliceMs = 50;

// ---------------------------------------------------------------------------------------------
// the child

// Everything the child needs, made before fork: after it only async-signal-safe calls follow.
struct ChildPlan {
    std::vector<std::string> argvTexts;
    std::vector<std::string> envTexts;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string workDir;
    VerifierLimits limits;
};

bool Limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit value{soft, hard};
    return setrlimit(resource, &value) == 0;
}

[[noreturn]] void RunChild(const ChildPlan& plan, int nullFd, int outFd, int errFd) {
    setpgid(0, 0);
    // The server blocks its stop signals in every thread and may ignore SIGPIPE: the verifier
    // starts with neither.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (dup2(nullFd, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0) {
        _exit(kSetupFailed);
    }
    close_range(3, ~0U, 0);
    if (chdir(plan.workDir.c_str()) != 0) _exit(kSetupFailed);
    auto cpu = static_cast<rlim_t>(plan.limits.cpuSeconds);
    auto memory = static_cast<rlim_t>(plan.limits.memoryBytes);
    if (!Limit(RLIMIT_CPU, cpu, cpu + 1) || !Limit(RLIMIT_AS, memory, memory) || !Limit(RLIMIT_FSIZE, 0, 0) ||
        !Limit(RLIMIT_NOFILE, kMaxOpenFiles, kMaxOpenFiles) || !Limit(RLIMIT_CORE, 0, 0)) {
        _exit(kSetupFailed);
    }
    if (plan.limits.isolateNetwork && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(kSetupFailed);
    execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    _exit(kExecFailed);
}

// ---------------------------------------------------------------------------------------------
// the parent

// The child's group, and the child itself while it is not reaped (its id is not reused before).
void KillGroup(pid_t pid, bool reaped) {
    kill(-pid, SIGKILL);
    if (!reaped) kill(pid, SIGKILL);
}

// Reads what is there on `fd` into `sink`, 64 KiB at most (so that the limits are looked at
// between the reads of a child that writes without end); false at its end (or an error).
bool Drain(int fd, std::string* sink) {
    char buffer[4096];
    for (int reads = 0; reads < 16; ++reads) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            sink->append(buffer, static_cast<size_t>(got));
            if (got < static_cast<ssize_t>(sizeof buffer)) return true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return true;
        return false;
    }
    return true;
}

void Close(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

}  // namespace

VerifierProcess::VerifierProcess(std::string program, VerifierLimits limits)
    : m_program(std::move(program)), m_limits(limits) {}

VerifierRun VerifierProcess::Run(const std::vector<std::string>& args, const std::string& workDir,
                                 const std::atomic<bool>* stop) const {
    VerifierRun run;
    ChildPlan plan;
    plan.limits = m_limits;
    plan.workDir = workDir;
    plan.argvTexts.push_back(m_program);
    plan.argvTexts.insert(plan.argvTexts.end(), args.begin(), args.end());
    plan.envTexts = {"PATH=/usr/bin:/bin",         "HOME=" + workDir,           "XDG_DATA_HOME=" + workDir,
                     "XDG_CONFIG_HOME=" + workDir, "XDG_CACHE_HOME=" + workDir, "LC_ALL=C"};
    for (std::string& text : plan.argvTexts) plan.argv.push_back(text.data());
    plan.argv.push_back(nullptr);
    for (std::string& text : plan.envTexts) plan.envp.push_back(text.data());
    plan.envp.push_back(nullptr);

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd < 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        run.failure = std::string("cannot make the verifier's pipes: ") + std::strerror(errno);
        for (int* fd : {&nullFd, &outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) Close(fd);
        return run;
    }
    pid_t pid = fork();
    if (pid == 0) RunChild(plan, nullFd, outPipe[1], errPipe[1]);
    Close(&nullFd);
    Close(&outPipe[1]);
    Close(&errPipe[1]);
    if (pid < 0) {
        run.failure = std::string("cannot start the verifier: ") + std::strerror(errno);
        Close(&outPipe[0]);
        Close(&errPipe[0]);
        return run;
    }
    // The parent side of the group, too: a kill before the child's own setpgid still reaches it.
    setpgid(pid, pid);
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(errPipe[0], F_SETFL, O_NONBLOCK);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limits.timeoutMs);
    int outFd = outPipe[0];
    int errFd = errPipe[0];
    bool reaped = false;
    int status = 0;
    VerifierEnd killedFor = VerifierEnd::kExited;
    // After the kill, how long the pipes may stay open (a process that left the group holds them).
    auto giveUp = std::chrono::steady_clock::time_point::max();
    while (!reaped || outFd >= 0 || errFd >= 0) {
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            // Whatever it left running goes too, so the pipes reach their end.
            kill(-pid, SIGKILL);
        }
        if (killedFor == VerifierEnd::kExited) {
            if (stop && stop->load()) {
                killedFor = VerifierEnd::kStopped;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                killedFor = VerifierEnd::kTimedOut;
            } else if (run.out.size() + run.err.size() > m_limits.maxOutputBytes) {
                killedFor = VerifierEnd::kOutputTooLong;
            }
            if (killedFor != VerifierEnd::kExited) {
                KillGroup(pid, reaped);
                giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            }
        } else if (std::chrono::steady_clock::now() >= giveUp) {
            Close(&outFd);
            Close(&errFd);
            if (!reaped) {
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                reaped = true;
            }
            continue;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
        if (count == 0) {
            // Both pipes ended: the child is exiting (or hides from the time-out); look again soon.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (poll(fds, count, kPollSliceMs) <= 0) continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            int* fd = fds[i].fd == outFd ? &outFd : &errFd;
            std::string* sink = fds[i].fd == outFd ? &run.out : &run.err;
            if (!Drain(*fd, sink)) Close(fd);
        }
    }
    if (killedFor != VerifierEnd::kExited) {
        run.end = killedFor;
    } else if (WIFEXITED(status)) {
        run.end = VerifierEnd::kExited;
        run.exitCode = WEXITSTATUS(status);
    } else {
        run.end = VerifierEnd::kSignalled;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    if (run.end == VerifierEnd::kExited && run.exitCode == kSetupFailed && run.out.empty() &&
        run.err.empty()) {
        run.end = VerifierEnd::kNotStarted;
        run.failure = "the verifier's limits could not be set";
    } else if (run.end == VerifierEnd::kExited && run.exitCode == kExecFailed && run.out.empty() &&
               run.err.empty()) {
        run.end = VerifierEnd::kNotStarted;
        run.failure = "the verifier " + m_program + " cannot be run";
    }
    return run;
}

// ---------------------------------------------------------------------------------------------
// verifying and the version

namespace {

// A private temporary folder, removed with its files when the holder ends.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qo-verify-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

VerifierRun VerifierProcess::Verify(const std::string& replay, const std::atomic<bool>* stop) const {
    TempFolder folder;
    VerifierRun run;
    if (folder.Path().empty()) {
        run.failure = std::string("cannot make a temporary folder: ") + std::strerror(errno);
        return run;
    }
    std::string file = folder.Path() + "/game.qoreplay";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(replay.data(), static_cast<std::streamsize>(replay.size()));
        if (!out) {
            run.failure = "cannot write the replay to " + file;
            return run;
        }
    }
    return Run({"--verify-replay", file}, folder.Path(), stop);
}

std::optional<std::string> VerifierProcess::Version(std::string* why) const {
    TempFolder folder;
    VerifierRun run = Run({"--version"}, folder.Path().empty() ? "/" : folder.Path(), nullptr);
    if (run.end != VerifierEnd::kExited || run.exitCode != 0) {
        if (why) {
            *why = !run.failure.empty() ? run.failure
                   : run.end == VerifierEnd::kExited
                       ? "--version ended with exit status " + std::to_string(run.exitCode)
                       : "--version did not end by itself";
        }
        return std::nullopt;
    }
    std::string line = run.out.substr(0, run.out.find('\n'));
    if (line.empty()) {
        if (why) *why = "--version printed nothing";
        return std::nullopt;
    }
    return line;
}

bool VerifierProcess::CanIsolateNetwork() {
    pid_t pid = fork();
    if (pid == 0) _exit(unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    if (pid < 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
