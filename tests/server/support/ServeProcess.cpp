// ServeProcess: the server program in a child process, its standard error through a pipe.
#include "tests/server/support/ServeProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/server/support/HttpTestClient.h"

// Runs the server program in a forked child and gathers its standard error in m_text, a piece at a
// time, when the test asks for it. Both waits call ReadMore in a loop and search the whole text
// after each piece, so a match split between two reads is found and text read earlier still
// counts. Stop reaps the child and clears m_pid; without it, the destructor kills the child.
extern char** environ;

ServeProcess::ServeProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> words = {QUELLORBIT_SERVER_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    // The extra entries first: getenv takes the first of a name.
    std::vector<std::string> env(extraEnvironment);
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    for (std::string& entry : env) envp.push_back(entry.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int err[2];
    // Both members stay -1 here, so ReadMore gives false at once and Stop gives -1.
    if (pipe(err) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        execve(QUELLORBIT_SERVER_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    close(err[1]);
    m_err = err[0];
}

ServeProcess::~ServeProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_err >= 0) close(m_err);
}

bool ServeProcess::ReadMore(int64_t endMs) {
    while (m_err >= 0) {
        int64_t left = endMs - NowMs();
        if (left <= 0) return false;
        pollfd wait{m_err, POLLIN, 0};
        // Nothing came or a signal interrupted the wait: the loop works out the time left again.
        if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(m_err, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_text.append(buffer, static_cast<size_t>(n));
        return true;
    }
    return false;
}

bool ServeProcess::WaitFor(const std::string& text, int timeoutMs) {
    int64_t end = NowMs() + timeoutMs;
    while (m_text.find(text) == std::string::npos) {
        if (!ReadMore(end)) return false;
    }
    return true;
}

uint16_t ServeProcess::WaitForPort(int timeoutMs) {
    int64_t end = NowMs() + timeoutMs;
    // The newline is looked for after the marker, so lines logged before the serving line cannot
    // complete it.
    const auto whole = [this] {
        size_t at = m_text.find("), database");
        return at != std::string::npos && m_text.find('\n', at) != std::string::npos;
    };
    while (!whole()) {
        if (!ReadMore(end)) return 0;
    }
    // Six is the length of "(port ", and stoi stops at the bracket: "(port 40123), database" gives
    // 40123.
    return static_cast<uint16_t>(std::stoi(m_text.substr(m_text.find("(port ") + 6)));
}

void ServeProcess::Terminate() {
    if (m_pid > 0) kill(m_pid, SIGTERM);
}

int ServeProcess::Stop() {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    // A reaped pid can be given to another process, so neither Terminate nor the destructor may
    // signal it again.
    m_pid = -1;
    WaitFor("\x01", 200);  // what is left in the pipe
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
