// HttpConnection: the internet library layer, one kept-alive HTTP connection over libcurl.
//
// Provides: requests one after another on one connection to one host and port (the connection
// is kept alive between them), each sent whole and its reply body handed back in pieces, and a
// Close that any thread may call to make a call blocked on the network return at once.
// TLS when asked for (HttpScheme::kHttps): the server's certificate and name are verified against
// the system's store, or against the PEM file QUELLORBIT_CA_FILE names (tests, private set-ups).
// Leaves out: proxies, redirects, cookies, caching and any overall time limit (the caller
// owns the patience); only connecting has a limit of its own (kConnectTimeoutMs).
//
// Threads: one thread (the owner) makes every call except Close, which any thread may make.
// Close sets an atomic flag and wakes the owner's wait in curl_multi_poll with
// curl_multi_wakeup; it releases the handles itself only when the owner is outside the library,
// otherwise the owner releases them as it leaves its call. So a curl handle is never used by two
// threads at once, and never touched under a running transfer. Curl itself stays inside
// platform/HttpConnection.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/HttpFailure.h"
#include "platform/HttpScheme.h"

class HttpConnection {
public:
    // How long setting up the TCP connection may take before the request fails.
    static constexpr int32_t kConnectTimeoutMs = 5000;

    HttpConnection();
    // Releases the handles; no other thread may be inside a call any more.
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Prepares requests to host:port with this user agent, plain or over TLS; contacts nobody
    // yet. An IPv6 address comes in brackets. False when the library cannot give its handles.
    bool Open(HttpScheme scheme, const std::string& host, int32_t port, const std::string& userAgent);
    // Sends one request (verb, path without the leading "/", one extra header line, the body
    // bytes) and waits for the reply's status line and headers. False when it could not be sent
    // or no reply head came (refused, no such host, connect time-out, aborted, not open).
    bool Send(const std::string& verb, const std::string& path, const std::string& headerLine,
              const std::string& body);
    // The next piece of the reply body, at most `capacity` bytes, into `buffer`: the byte count,
    // 0 at the end of the body, -1 when the read failed (connection lost, aborted).
    int64_t Read(uint8_t* buffer, size_t capacity);
    // Ends the current request; a body not read to its end closes the connection instead of
    // keeping it alive.
    void EndRequest();
    // Why the last Send failed (kNone after one that succeeded). Owner only.
    HttpFailure LastFailure() const;
    // Any thread: makes the owner's blocked or next call fail at once (later calls fail too,
    // until the next Open) and lets the handles go, at once or as the owner leaves its call.
    void Close();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
