// LoopbackHttpServer: the accept loop, request reading and the scripted replies.
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// The cast to unsigned char matters because std::tolower is undefined for negative values other
// than EOF, which a plain char above 0x7F can be.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Any status without a case still gets a well-formed status line: 503 goes out as "HTTP/1.1 503
// Status".
const char* Reason(int32_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

LoopbackHttpServer::Step LoopbackHttpServer::Step::Reply(std::string body, int32_t status) {
    Step step;
    step.status = status;
    step.body = std::move(body);
    return step;
}

LoopbackHttpServer::Step LoopbackHttpServer::Step::Silent() {
    Step step;
    step.answer = false;
    return step;
}

// Built on Reply, so the status is 200, and cutAfter and stallAfter keep their -1, which lets the
// whole body go out.
LoopbackHttpServer::Step LoopbackHttpServer::Step::Drip(std::string body, int32_t everyMs) {
    Step step = Reply(std::move(body));
    step.dripMs = everyMs;
    return step;
}

LoopbackHttpServer::Step LoopbackHttpServer::Step::CutAfter(std::string body, int64_t bytes) {
    Step step = Reply(std::move(body));
    step.cutAfter = bytes;
    return step;
}

LoopbackHttpServer::Step LoopbackHttpServer::Step::StallAfter(std::string body, int64_t bytes) {
    Step step = Reply(std::move(body));
    step.stallAfter = bytes;
    return step;
}

// Only the size is stored. Answer makes the bytes piece by piece, so even a huge body is never
// held in memory whole.
LoopbackHttpServer::Step LoopbackHttpServer::Step::Generated(int64_t bytes) {
    Step step;
    step.generatedBytes = bytes;
    return step;
}

// The search starts at the first line end, which skips the request line. The colon is part of the
// wanted text, so a name that is only the beginning of a longer one does not match. When a header
// is repeated, the first one wins.
std::string LoopbackHttpServer::Request::Header(const std::string& name) const {
    const std::string wanted = Lower(name) + ":";
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t end = head.find("\r\n", at + 2);
        // ReadRequest stores the head without its closing blank line, so the last header has no
        // line end after it and runs to the end of the string.
        const std::string line =
            head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        if (Lower(line.substr(0, wanted.size())) == wanted) {
            // For "Content-Length: 12" the wanted text is 15 characters long; skipping the space
            // moves `from` to 16 and the result is "12".
            size_t from = wanted.size();
            while (from < line.size() && line[from] == ' ') ++from;
            return line.substr(from);
        }
        at = end;
    }
    return std::string();
}

LoopbackHttpServer::LoopbackHttpServer() {
    if (pipe2(m_wake, O_CLOEXEC) != 0) std::abort();
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Port 0 leaves the choice to the system, so getsockname has to read the real number back.
    // Since listen succeeds before the constructor returns, a test may connect at once: the system
    // queues the connection until the thread accepts it.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("LoopbackHttpServer: listen");
        std::abort();
    }
    m_port = ntohs(address.sin_port);
    // Started last, because Run uses the pipe and the listener straight away.
    m_thread = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Joins the thread first; the descriptors closed below are the ones it polls.
    Stop();
    close(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
}

void LoopbackHttpServer::Then(const Step& step) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.push_back(step);
}

void LoopbackHttpServer::SetDefault(const Step& step) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = step;
}

void LoopbackHttpServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Lets the destructor follow an explicit Stop without a second write or join.
        if (m_stopped) return;
        m_stopped = true;
    }
    // Nobody reads this byte, so the pipe stays readable and every later WaitFor fails too, not
    // just the one under way. The lock is already released here, since the thread takes the same
    // mutex and joining while holding it could deadlock.
    const char byte = 1;
    (void)!write(m_wake[1], &byte, 1);
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

std::string LoopbackHttpServer::Address() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool LoopbackHttpServer::WaitForRequests(size_t count, int32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also ends the wait on a stop, so the count is checked again afterwards to tell
    // enough requests from a server that stopped early.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return m_requests.size() >= count || m_stopped;
    }) && m_requests.size() >= count;
}

int32_t LoopbackHttpServer::Connections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

int32_t LoopbackHttpServer::UnusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);  // bound but never listening, then released: a connection there is refused
    return ntohs(address.sin_port);
}

bool LoopbackHttpServer::WaitFor(int fd, short events, int32_t timeoutMs) const {
    pollfd fds[2] = {{fd, events, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        // A stop takes precedence: even when `fd` is ready as well, the result is false.
        if (ready < 0 || fds[1].revents) return false;
        return true;  // ready, or the time-out passed
    }
}

bool LoopbackHttpServer::SendAll(int fd, const char* data, size_t size) const {
    while (size > 0) {
        if (!WaitFor(fd, POLLOUT, -1)) return false;
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into an error return instead of a SIGPIPE that would end the test
        // process.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

void LoopbackHttpServer::Run() {
    for (;;) {
        if (!WaitFor(m_listener, POLLIN, -1)) return;
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int32_t connection = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            connection = ++m_connections;
        }
        Serve(fd, connection);
        close(fd);
    }
}

// `buffer` belongs to the connection and outlives the call: bytes received beyond this request
// stay in it and begin the next one.
bool LoopbackHttpServer::ReadRequest(int fd, std::string& buffer, Request& request) const {
    size_t headEnd = std::string::npos;
    size_t bodyLength = 0;
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = buffer.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                request.head = buffer.substr(0, headEnd);
                const size_t space = request.head.find(' ');
                const size_t second = request.head.find(' ', space + 1);
                request.method = request.head.substr(0, space);
                request.path = request.head.substr(space + 1, second - space - 1);
                // Without the header the text is empty and strtoul gives 0, so the request is
                // complete at its blank line.
                bodyLength = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
            }
        }
        // With a head of 35 bytes and Content-Length 3, the request is complete at 35 + 4 + 3 = 42
        // bytes; if 50 have arrived, the last 8 stay for the next call.
        if (headEnd != std::string::npos && buffer.size() >= headEnd + 4 + bodyLength) {
            request.body = buffer.substr(headEnd + 4, bodyLength);
            buffer.erase(0, headEnd + 4 + bodyLength);
            return true;
        }
        if (!WaitFor(fd, POLLIN, -1)) return false;
        char chunk[16384];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // the client closed the connection
        buffer.append(chunk, static_cast<size_t>(got));
    }
}

LoopbackHttpServer::Step LoopbackHttpServer::NextStep() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The default step is copied, not used up, so it serves any number of requests.
    if (m_script.empty()) return m_default;
    Step step = m_script.front();
    m_script.pop_front();
    return step;
}

void LoopbackHttpServer::Serve(int fd, int32_t connection) {
    std::string buffer;
    for (;;) {
        Request request;
        if (!ReadRequest(fd, buffer, request)) return;
        request.connection = connection;
        // The step is taken before the request becomes visible, so a test that waits for this
        // request and then calls Then scripts a later one. Recording comes before answering, so
        // requests that get no reply are listed too.
        const Step step = NextStep();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        m_changed.notify_all();
        if (!Answer(fd, step)) return;
    }
}

// Returns true only when the connection can carry another request; on false Serve returns and Run
// closes the socket.
bool LoopbackHttpServer::Answer(int fd, const Step& step) {
    // Holding the connection open until the client goes or the server stops.
    auto hold = [&] {
        // Whatever the client still sends is read and dropped, so that its closing shows up as a
        // recv of 0.
        char chunk[4096];
        while (WaitFor(fd, POLLIN, -1) && recv(fd, chunk, sizeof chunk, 0) > 0) {
        }
        return false;
    };
    if (!step.answer) return hold();

    std::string body = step.body;
    if (step.generatedBytes > 0) {
        body.clear();  // generated in pieces below
    }
    // Content-Length announces the full body even when it will be cut or stalled, so the client
    // can tell that bytes are missing.
    const int64_t length = step.generatedBytes > 0 ? step.generatedBytes : static_cast<int64_t>(body.size());
    std::string head = "HTTP/1.1 " + std::to_string(step.status) + " " + Reason(step.status) +
                       "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(length) + "\r\n";
    if (step.closeAfter) head += "Connection: close\r\n";
    head += "\r\n";
    if (!SendAll(fd, head.data(), head.size())) return false;

    // A 10-byte body with cutAfter 4 announces 10 and sends 4.
    int64_t limit = length;
    if (step.cutAfter >= 0) limit = std::min(limit, step.cutAfter);
    if (step.stallAfter >= 0) limit = std::min(limit, step.stallAfter);
    std::string piece;
    for (int64_t sent = 0; sent < limit;) {
        // Generated(100000) goes out as pieces of 65536 and 34464 bytes.
        const int64_t size = step.dripMs > 0 ? 1 : std::min<int64_t>(limit - sent, 65536);
        if (step.generatedBytes > 0) {
            piece.resize(static_cast<size_t>(size));
            // Counting from `sent` carries the alphabet on across pieces: the second piece starts
            // at 65536 % 26 = 16, which is 'Q'.
            for (int64_t i = 0; i < size; ++i)
                piece[static_cast<size_t>(i)] = static_cast<char>('A' + (sent + i) % 26);
        } else {
            piece = body.substr(static_cast<size_t>(sent), static_cast<size_t>(size));
        }
        if (!SendAll(fd, piece.data(), piece.size())) return false;
        sent += size;
        if (step.dripMs > 0 && sent < limit) {
            // Waiting out the gap, unless the server stops; data from the client is left unread.
            pollfd wake = {m_wake[0], POLLIN, 0};
            // Zero means the gap passed undisturbed; any other result abandons the reply.
            if (poll(&wake, 1, step.dripMs) != 0) return false;
        }
    }
    // A stall or cut at or beyond the body's length changes nothing: everything was sent, and the
    // connection is treated as after a normal reply.
    if (step.stallAfter >= 0 && step.stallAfter < length) return hold();
    if (step.cutAfter >= 0 && step.cutAfter < length) return false;
    return !step.closeAfter;
}
