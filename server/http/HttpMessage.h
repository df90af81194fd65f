// HttpMessage: a parsed HTTP request and the reply a handler gives for it.
//
// Handlers are plain functions from HttpRequest to HttpReply; they never see the connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where a handler runs: on the serving threads, which must answer at once, or on the hashing
// lane, whose few threads may spend the time of a password hash.
enum class HandlerLane { kServing, kHashing };

struct HttpRequest {
    std::string method;                                        // "POST", "GET", ...
    std::string path;                                          // the URL path, without the query
    std::string query;                                         // the text after "?", undecoded
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::string clientAddress;  // "127.0.0.1", "::1"
    std::string requestId;      // as in the log line and the X-Request-Id header
    HandlerLane lane = HandlerLane::kServing;

    // The first header of this name (any case), or empty.
    std::string_view Header(std::string_view name) const;
};

struct HttpReply {
    int status = 200;
    std::string contentType = "text/plain; charset=ISO-8859-1";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // What the request log shows for this request (never a password or a body).
    std::string logCmd;
    std::string logUser;
    std::string logState;

    // Set by a handler on the serving lane that needs a password hash: the server runs it
    // again, on the hashing lane (nothing of this reply is sent).
    bool rerunOnHashingLane = false;

    // A short plain-text reply, e.g. Text(404, "not found\n").
    static HttpReply Text(int status, std::string body);
    // The reply that asks for the request to be handled again on the hashing lane.
    static HttpReply RerunOnHashingLane();
};
