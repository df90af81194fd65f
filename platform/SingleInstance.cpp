// SingleInstance: one running copy per user, over a lock file and a local socket.
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"

namespace {

// "raise\n", or "raise WORD\n" with the word passed on.
constexpr char kRequest[] = "raise\n";
constexpr char kRequestWithWord[] = "raise ";
// The holder's answers: its window came forward, or it has none on a screen to raise.
constexpr char kRaisedReply[] = "raised\n";
constexpr char kNoWindowReply[] = "no window\n";

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits up to `ms` for `fd` to become readable.
bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

bool IsWord(const std::string& word) {
    if (word.empty() || word.size() > SingleInstance::kMaxPassOn) return false;
    for (char c : word)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

// Reads one request line within `ms`: true with the word passed on (empty for a bare raise);
// false for anything else (too long, not a request, too slow).
bool ReadRequest(int fd, int ms, std::string* word) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    std::string line;
    char buffer[256];
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !WaitReadable(fd, static_cast<int>(left))) return false;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        line.append(buffer, static_cast<size_t>(got));
        if (line.size() > sizeof kRequestWithWord + SingleInstance::kMaxPassOn) return false;
    }
    if (line.back() != '\n' || line.find('\n') != line.size() - 1) return false;
    if (line == kRequest) {
        word->clear();
        return true;
    }
    const std::string prefix = kRequestWithWord;
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    *word = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    return IsWord(*word);
}

}  // namespace

SingleInstance::SingleInstance(const std::string& name) {
    const std::string dir = RuntimeDirectory();
    m_lockPath = dir + "/" + name + ".lock";
    m_socketPath = dir + "/" + name + ".sock";
}

SingleInstance::~SingleInstance() {
    if (m_listener.joinable()) {
        const char stop = 's';
        if (write(m_wakePipe[1], &stop, 1) < 0) { /* the listener also ends with the process */
        }
        m_listener.join();
    }
    for (int fd : m_wakePipe)
        if (fd >= 0) close(fd);
    if (m_listenFd >= 0) {
        close(m_listenFd);
        unlink(m_socketPath.c_str());
    }
    if (m_lockFd >= 0) close(m_lockFd);  // releases the flock
}

std::string SingleInstance::RuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;
    if (runtime && *runtime && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
    // /tmp is shared by every user: the user id keeps the names apart.
    return "/tmp/quellorbit-" + std::to_string(getuid());
}

SingleInstance::Result SingleInstance::Acquire() {
    const std::string dir = RuntimeDirectory();
    if (dir.rfind("/tmp/", 0) == 0) {
        // Our own folder under /tmp, private to this user; refuse one that somebody else made.
        mkdir(dir.c_str(), 0700);
        struct stat info;
        if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
            LogMessage(LogLevel::kWarning,
                       "%s is not a private folder; running without the single-instance guard", dir.c_str());
            return Result::kFailed;
        }
    }
    m_lockFd = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        LogMessage(LogLevel::kWarning, "cannot open %s: %s; running without the single-instance guard",
                   m_lockPath.c_str(), std::strerror(errno));
        return Result::kFailed;
    }
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Taken before close, which may overwrite errno.
        const int error = errno;
        close(m_lockFd);
        m_lockFd = -1;
        return error == EWOULDBLOCK ? Result::kAnotherRuns : Result::kFailed;
    }
    // Who holds the lock, for a later start that gets no answer to tell the user.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(m_lockFd, 0) != 0 || pwrite(m_lockFd, pid.data(), pid.size(), 0) < 0) {
        /* the lock holds without it */
    }
    return Result::kFirst;
}

int SingleInstance::HolderProcessId() const {
    const int fd = open(m_lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char text[24] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && pid < 0x7FFFFFFF && end != text ? static_cast<int>(pid) : 0;
}

void SingleInstance::Listen(bool (*onRaise)(void*, const std::string&), void* user) {
    if (m_lockFd < 0 || m_listener.joinable()) return;
    // We hold the lock, so a socket file left by a copy that died is stale.
    unlink(m_socketPath.c_str());
    sockaddr_un address;
    if (!FillAddress(m_socketPath, &address)) return;
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 4) != 0 || pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        // Still the only copy; a second start just cannot raise us.
        LogMessage(LogLevel::kWarning, "cannot listen on %s: %s", m_socketPath.c_str(), std::strerror(errno));
        if (m_listenFd >= 0) close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    m_onRaise = onRaise;
    m_user = user;
    m_listener = std::thread([this] { Serve(); });
}

void SingleInstance::Serve() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int peer = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        // Only a well-formed request raises the window; anything else is dropped.
        if (std::string word; ReadRequest(peer, kAnswerWaitMs, &word)) {
            const bool raised = m_onRaise && m_onRaise(m_user, word);
            const char* reply = raised ? kRaisedReply : kNoWindowReply;
            if (send(peer, reply, std::strlen(reply), MSG_NOSIGNAL) < 0) { /* the asker gave up */
            }
        }
        close(peer);
    }
}

SingleInstance::Answer SingleInstance::SignalRunning(const std::string& word) {
    const std::string request = IsWord(word) ? kRequestWithWord + word + "\n" : std::string(kRequest);
    sockaddr_un address;
    if (!FillAddress(m_socketPath, &address)) return Answer::kNoAnswer;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    auto remainingMs = [&deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<int64_t>(0, left.count()));
    };
    // The holder listens once its window is up: until then the socket is missing or stale.
    while (remainingMs() > 0) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return Answer::kNoAnswer;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            char buffer[16] = {};
            ssize_t got = 0;
            if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(request.size()) &&
                WaitReadable(fd, remainingMs()))
                got = read(fd, buffer, sizeof buffer - 1);
            close(fd);
            if (got == static_cast<ssize_t>(sizeof kRaisedReply - 1) &&
                std::memcmp(buffer, kRaisedReply, got) == 0)
                return Answer::kRaised;
            if (got == static_cast<ssize_t>(sizeof kNoWindowReply - 1) &&
                std::memcmp(buffer, kNoWindowReply, got) == 0)
                return Answer::kNoWindow;
            // Silence, or an answer of some other program (or version) that says nothing of a window.
            return Answer::kNoAnswer;
        }
        close(fd);
        usleep(static_cast<useconds_t>(std::min(50, remainingMs()) * 1000));
    }
    return Answer::kNoAnswer;
}
