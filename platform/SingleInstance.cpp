// SingleInstance: one running copy per user, over a lock file and a local socket.
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"

namespace {

constexpr char kRequest[] = "raise\n";
constexpr char kReply[] = "ok\n";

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

SingleInstance::Result SingleInstance::Acquire(void (*onRaise)(void*), void* user) {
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

    // We hold the lock, so a socket file left by a copy that died is stale.
    unlink(m_socketPath.c_str());
    sockaddr_un address;
    if (!FillAddress(m_socketPath, &address)) return Result::kFirst;
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 4) != 0 || pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        // Still the only copy; a second start just cannot raise us.
        LogMessage(LogLevel::kWarning, "cannot listen on %s: %s", m_socketPath.c_str(), std::strerror(errno));
        if (m_listenFd >= 0) close(m_listenFd);
        m_listenFd = -1;
        return Result::kFirst;
    }
    m_onRaise = onRaise;
    m_user = user;
    m_listener = std::thread([this] { Listen(); });
    return Result::kFirst;
}

void SingleInstance::Listen() {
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
        char buffer[16] = {};
        if (WaitReadable(peer, 1000)) {
            const ssize_t got = read(peer, buffer, sizeof buffer - 1);
            if (got == static_cast<ssize_t>(sizeof kRequest - 1) && std::memcmp(buffer, kRequest, got) == 0) {
                if (m_onRaise) m_onRaise(m_user);
                if (send(peer, kReply, sizeof kReply - 1, MSG_NOSIGNAL) < 0) { /* the asker gave up */
                }
            }
        }
        close(peer);
    }
}

bool SingleInstance::SignalRunning() {
    sockaddr_un address;
    if (!FillAddress(m_socketPath, &address)) return false;
    // The running copy may still be starting up: try for about two seconds.
    for (int attempt = 0; attempt < 40; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            bool answered = false;
            if (send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(sizeof kRequest - 1) &&
                WaitReadable(fd, 2000)) {
                char buffer[8] = {};
                answered = read(fd, buffer, sizeof buffer) > 0;
            }
            close(fd);
            return answered;
        }
        close(fd);
        usleep(50 * 1000);
    }
    return false;
}
