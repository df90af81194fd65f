// HttpTestClient: a libcurl client for the tests; one handle, so requests share a keep-alive
// connection as the game's do. Plus raw sockets for the limit tests.
#pragma once

#include <cstdint>
#include <string>

struct TestReply {
    long status = 0;  // 0 when the request failed
    std::string body;
    std::string error;
};

class HttpTestClient {
public:
    explicit HttpTestClient(uint16_t port);
    ~HttpTestClient();
    HttpTestClient(const HttpTestClient&) = delete;
    HttpTestClient& operator=(const HttpTestClient&) = delete;

    // POST to /tamon/taGamePort.jsp with the form body.
    TestReply Post(const std::string& body);
    // Any method and path, optional body.
    TestReply Send(const std::string& method, const std::string& path, const std::string& body);
    // Connections libcurl opened for the last request (0 when it reused one).
    long NewConnections() const;

private:
    void* m_curl;
    uint16_t m_port;
    long m_newConnections = 0;
};

// The percent-encoding of the game (the server's EncodeFormComponent).
std::string FormEncode(const std::string& text);

// A TCP connection to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(uint16_t port);
// Writes all bytes; false on failure.
bool SendAll(int fd, const std::string& bytes);
// Reads until the peer closes or timeoutMs pass; *closed tells which. Gives what was read.
std::string ReadUntilClosed(int fd, int timeoutMs, bool* closed);
// Milliseconds since an arbitrary start (steady).
int64_t NowMs();
