// RequestIds: the id each request carries in its log line and in its X-Request-Id header, so
// that a reply, a proxy's log line and the server's can be matched.
//
// An id is this process's random prefix and a counter ("5f3a9c1e-2a"), unique across
// processes and restarts without coordination. A trusted proxy's own X-Request-Id is kept
// when it is a plain token (letters, digits and "-_.:", at most kMaxIncomingLength);
// anything else is replaced. Threads: Next from any thread (one atomic).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class RequestIds {
public:
    static constexpr size_t kMaxIncomingLength = 64;

    RequestIds();

    // A new id.
    std::string Next();
    // The id to use for a request whose trusted proxy sent `incoming` (empty: none sent).
    std::string For(std::string_view incoming);
    // Whether a proxy's id may be used as it is.
    static bool Acceptable(std::string_view incoming);

private:
    std::string m_prefix;
    std::atomic<uint64_t> m_next{1};
};
