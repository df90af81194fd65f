// LoopbackHttpServer: a small scripted HTTP/1.1 server on 127.0.0.1 for the network tests.
//
// A thread with a listening socket on a free port. Connections are served one after the other,
// requests on a connection one after the other (keep-alive). Each request takes the next step
// of the script (or the default step when the script is used up): a canned reply with any
// status and body bytes, or a fault: never answer, drip the body one byte at a time, close or
// stall in the middle of the body, a generated body of any size. Every request is recorded
// (method, path, head, body, the number of the connection it came on).
// Depends on POSIX sockets and poll only. Stopping (or destruction) wakes every wait at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
public:
    // What the server does with one request.
    struct Step {
        int32_t status = 200;
        std::string body;            // the body bytes (any bytes, NUL included)
        int64_t generatedBytes = 0;  // when > 0: a body of this many bytes instead ('A'..'Z' repeated)
        bool answer = true;          // false: read the request and never answer
        int32_t dripMs = 0;          // > 0: send the body one byte at a time, this many ms apart
        int64_t cutAfter = -1;       // >= 0: close the connection after this many body bytes
        int64_t stallAfter = -1;     // >= 0: after this many body bytes send nothing more
        bool closeAfter = false;     // "Connection: close" and close once the reply is sent

        // A 200 reply with this body.
        static Step Reply(std::string body, int32_t status = 200);
        // Read the request, never answer.
        static Step Silent();
        static Step Drip(std::string body, int32_t everyMs);
        static Step CutAfter(std::string body, int64_t bytes);
        static Step StallAfter(std::string body, int64_t bytes);
        static Step Generated(int64_t bytes);
    };

    // One request as the server read it.
    struct Request {
        std::string method;
        std::string path;
        std::string head;  // the request line and header lines as sent
        std::string body;
        int32_t connection = 0;  // 1 for the first connection accepted, 2 for the next ...

        // The value of header `name` (case-insensitive), empty when absent.
        std::string Header(const std::string& name) const;
    };

    // Listens on 127.0.0.1, port 0 (the system picks a free one), and starts the thread.
    LoopbackHttpServer();
    // Stops.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Appends a step to the script.
    void Then(const Step& step);
    // The step for requests past the script (at first: a 200 reply with an empty body).
    void SetDefault(const Step& step);
    // Closes every connection and ends the thread; waits that are under way end at once.
    void Stop();

    int32_t Port() const { return m_port; }
    // "127.0.0.1:<port>", as the game's server setting takes it.
    std::string Address() const;
    // The requests read so far, in order.
    std::vector<Request> Requests() const;
    // Waits until `count` requests have been read (at most timeoutMs); false on time-out.
    bool WaitForRequests(size_t count, int32_t timeoutMs) const;
    // How many connections were accepted.
    int32_t Connections() const;

    // A port on 127.0.0.1 where nothing listens (connecting is refused).
    static int32_t UnusedPort();

private:
    void Run();
    void Serve(int fd, int32_t connection);
    // Waits until `fd` is readable (or writable) or the server stops; false when stopping.
    bool WaitFor(int fd, short events, int32_t timeoutMs) const;
    bool SendAll(int fd, const char* data, size_t size) const;
    bool ReadRequest(int fd, std::string& buffer, Request& request) const;
    bool Answer(int fd, const Step& step);
    Step NextStep();

    int m_listener = -1;
    int m_wake[2] = {-1, -1};  // a pipe: written once to stop
    int32_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Step> m_script;
    Step m_default;
    std::vector<Request> m_requests;
    int32_t m_connections = 0;
    bool m_stopped = false;
};
