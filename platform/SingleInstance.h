// SingleInstance: one running copy of the program per user.
//
// Provides: Acquire, which takes a lock file (flock) in $XDG_RUNTIME_DIR (or /tmp, with the
// user id in the name) and listens on a local socket beside it; a later start that finds the
// lock taken calls SignalRunning, which asks the running copy over the socket to raise its
// window. The running copy's listener thread calls the raise callback for every such request.
// The lock is released when the process ends, however it ends, so a crashed copy never blocks
// the next start.
// Leaves out: copies of other users, copies on other machines sharing a home directory.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class SingleInstance {
public:
    // `name` names the lock file and the socket ("<name>.lock", "<name>.sock").
    explicit SingleInstance(const std::string& name);
    // Stops listening and releases the lock.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Result { kFirst, kAnotherRuns, kFailed };
    // Takes the lock and starts listening (kFirst), or finds another copy holding it. kFailed
    // when the lock file cannot be made at all (the program then runs without the guard).
    Result Acquire(void (*onRaise)(void* user), void* user);
    // Asks the copy that holds the lock to raise its window; false when it did not answer.
    bool SignalRunning();

    // The folder that holds the lock file and the socket.
    static std::string RuntimeDirectory();

private:
    void Listen();

    std::string m_lockPath;
    std::string m_socketPath;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_listener;
    void (*m_onRaise)(void*) = nullptr;
    void* m_user = nullptr;
};
