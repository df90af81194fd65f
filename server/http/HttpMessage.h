// HttpMessage: a parsed HTTP request and the reply a handler gives for it.
//
// Handlers are plain functions from HttpRequest to HttpReply; they never see the connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;                                        // "POST", "GET", ...
    std::string path;                                          // the URL path, without the query
    std::string query;                                         // the text after "?", undecoded
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::string clientAddress;  // "127.0.0.1", "::1"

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

    // A short plain-text reply, e.g. Text(404, "not found\n").
    static HttpReply Text(int status, std::string body);
};
