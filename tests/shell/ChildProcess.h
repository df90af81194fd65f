// ChildProcess: starts the program under test as a child process, with its output in files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs a program with an edited copy of this process's environment and with its output streams
// sent to files, then reads those files back. RunToEnd does this in one call: it builds a Child,
// waits for it up to a limit, and copies status and output into a Result. A Child used directly
// can also be killed, or have its output read while it runs. Once the process has been reaped,
// m_done tells Kill and the destructor not to signal that pid again.
extern char** environ;

namespace childprocess {

// A fresh folder under $TMPDIR (or /tmp).
inline std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quellorbit-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy. On
    // failure the caller gets an empty string.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A running child. `env` entries "NAME=VALUE" set a variable, "-NAME" removes it.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir)
        : m_outPath(dir + "/stdout.txt." + std::to_string(++Counter())),
          m_errPath(dir + "/stderr.txt." + std::to_string(Counter())) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& change : env) {
                // Both "-DISPLAY" and "DISPLAY=:5" give the name DISPLAY.
                const std::string name =
                    change[0] == '-' ? change.substr(1) : change.substr(0, change.find('='));
                // The added "=" keeps a change to DISPLAY from also matching DISPLAY_X=1.
                if (entry.rfind(name + "=", 0) == 0) replaced = true;
            }
            if (!replaced) environment.push_back(entry);
        }
        // Removals touch inherited entries only, so "-NAME" followed by "NAME=VALUE" in the same
        // list still sets NAME.
        for (const std::string& change : env)
            if (change[0] != '-') environment.push_back(change);
        // These pointers borrow from args and environment, which must stay unchanged until the
        // spawn call returns.
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // With files instead of pipes, the child cannot block on a full pipe while the parent
        // merely waits.
        posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // An m_pid of -1 marks a failed start: Started, Wait and Kill then return false.
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0 && !m_done) {
            kill(m_pid, SIGKILL);
            // Reaps the killed child, so no zombie is left.
            Wait(5000);
        }
    }

    // Waits for the end; false (and the child killed) after timeoutMs.
    bool Wait(int timeoutMs) {
        if (m_pid <= 0) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            const pid_t got = waitpid(m_pid, &status, WNOHANG);
            if (got == m_pid) {
                m_done = true;
                m_exited = WIFEXITED(status);
                // Follows the shell's convention: exit code 2 gives 2, while death by SIGKILL (9)
                // gives 128 + 9 = 137.
                m_status = m_exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            // Checked after waitpid, so a child that has already ended counts as finished even
            // with a timeout of 0.
            if (std::chrono::steady_clock::now() > end) {
                kill(m_pid, SIGKILL);
                // This status is dropped: after a timeout Status() stays -1 and Exited() stays
                // false.
                waitpid(m_pid, &status, 0);
                m_done = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // SIGKILL now, if it still runs; true when the kill found it running.
    bool Kill() {
        if (m_pid <= 0 || m_done) return false;
        int status = 0;
        // A result of 0 means still running; for an ended child this same call reaps it, so m_done
        // is set either way.
        const bool running = waitpid(m_pid, &status, WNOHANG) == 0;
        if (running) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_done = true;
        return running;
    }
    bool Started() const { return m_pid > 0; }
    int Status() const { return m_status; }
    // True when the child ended by exit (not by a signal or a kill).
    bool Exited() const { return m_exited; }
    std::string Out() const { return ReadFile(m_outPath); }
    std::string Err() const { return ReadFile(m_errPath); }

private:
    static int& Counter() {
        static int counter = 0;
        return counter;
    }
    // Declaration order matters: m_outPath advances the counter and m_errPath then reads it, so a
    // child's files share a number, such as stdout.txt.1 and stderr.txt.1.
    std::string m_outPath, m_errPath;
    pid_t m_pid = -1;
    bool m_done = false;
    bool m_exited = false;
    int m_status = -1;
};

// A status of -1 with finished false means that the child did not start or ran out of time.
struct Result {
    int status = -1;
    bool finished = false;
    std::string out, err;
};

// Runs a child to its end (at most timeoutMs).
inline Result RunToEnd(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& dir, int timeoutMs = 120000) {
    Child child(args, env, dir);
    Result result;
    result.finished = child.Wait(timeoutMs);
    result.status = child.Status();
    result.out = child.Out();
    result.err = child.Err();
    return result;
}

}  // namespace childprocess
