// ServeProcess: `quellorbit-server` (usually `serve`) in a process of its own, for the tests
// that run the real program: its standard error is read on demand, a port is found in its
// serving line, and it is stopped with SIGTERM or, when the test ends first, SIGKILL.
// Threads: the test's thread only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class ServeProcess {
public:
    // Starts QUELLORBIT_SERVER_BINARY with `args`, in this process's environment plus
    // `extraEnvironment` ("NAME=value" entries, which win).
    explicit ServeProcess(const std::vector<std::string>& args,
                          const std::vector<std::string>& extraEnvironment = {});
    ~ServeProcess();
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    // Reads standard error until `text` appears or the time is over; true when it appeared.
    bool WaitFor(const std::string& text, int timeoutMs);
    // The port once the whole serving line has arrived (it may come in pieces: sanitizer builds
    // write slowly); 0 when it does not within the time.
    uint16_t WaitForPort(int timeoutMs);
    // Sends SIGTERM and returns at once.
    void Terminate();
    // Sends SIGTERM, waits for the end and reads what is left; the exit status, or -1.
    int Stop();
    // Standard error as read so far.
    const std::string& Text() const { return m_text; }

private:
    // Reads what standard error has, waiting until `endMs` (NowMs) at most; false at its end
    // or when the time is over.
    bool ReadMore(int64_t endMs);

    pid_t m_pid = -1;
    int m_err = -1;
    std::string m_text;
};
