// SingleInstance: one running copy of the program per user.
//
// Provides: Acquire, which takes a lock file (flock) in $XDG_RUNTIME_DIR (or /tmp, with the
// user id in the name) and writes the holder's process id into it; Listen, which the holder
// calls once its window is on the screen, and which answers a local socket beside the lock;
// SignalRunning, which a later start that finds the lock taken calls to ask the holder to raise
// its window, optionally passing on one word (the join link it was started with: printable ASCII
// without spaces, at most kMaxPassOn bytes, which the holder checks again as outside input). The holder's
// listener thread calls the raise callback for every request and answers whether there was a window to raise,
// so a later start says "brought forward" only when a window really came forward; a holder without one, or
// silent for a second, lets the asker decide (the game then starts anyway). The lock is released when the
// process ends, however it ends, so a crashed copy never blocks the next start. Leaves out: copies of other
// users, copies on other machines sharing a home directory.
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
    // Takes the lock (kFirst), or finds another copy holding it. kFailed when the lock file
    // cannot be made at all (the program then runs without the guard).
    Result Acquire();
    // The holder, once it has something to raise: answers later starts over the socket.
    // `onRaise` (on the listener's thread) raises the window and says whether there was one; it
    // gets the word passed on, empty when none. A socket that cannot be made only means later
    // starts cannot reach this copy.
    void Listen(bool (*onRaise)(void* user, const std::string& passedOn), void* user);

    enum class Answer { kRaised, kNoWindow, kNoAnswer };
    // Asks the copy that holds the lock to raise its window, waiting at most kAnswerWaitMs in
    // all (the holder may still be opening its window and not yet listening), and passes on
    // `word` (nothing when empty; a word that is not printable ASCII is not sent).
    Answer SignalRunning(const std::string& word = std::string());
    static constexpr size_t kMaxPassOn = 1024;
    static constexpr int kAnswerWaitMs = 1000;
    // The process id the holder wrote into the lock file; 0 when it cannot be read.
    int HolderProcessId() const;
    const std::string& LockPath() const { return m_lockPath; }

    // The folder that holds the lock file and the socket.
    static std::string RuntimeDirectory();

private:
    void Serve();

    std::string m_lockPath;
    std::string m_socketPath;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_listener;
    bool (*m_onRaise)(void*, const std::string&) = nullptr;
    void* m_user = nullptr;
};
