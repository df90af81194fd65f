// Router: which handler answers a request, by method and path.
//
// Routes are exact paths ("/tamon/taGamePort.jsp") or prefixes ("/tournaments/"); the exact
// route wins, then the longest prefix. A path no route knows gets 404 (plain text, or the
// not-found handler of its method); a known path asked with a method it does not take gets 405
// with an Allow header. Routes are added before the server
// starts and only read afterwards, so lookups need no lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/http/HttpMessage.h"

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

class Router {
public:
    // Answers `method` requests to exactly `path`.
    void Add(const std::string& method, const std::string& path, HttpHandler handler);
    // Answers `method` requests to every path that starts with `prefix`.
    void AddPrefix(const std::string& method, const std::string& prefix, HttpHandler handler);
    // Answers `method` requests to paths no route knows, in place of the plain 404 (a page
    // for people; other methods keep the plain reply).
    void SetNotFound(const std::string& method, HttpHandler handler);

    // The handler for the request, or none; when none, *refusal is the 404 or 405 reply.
    const HttpHandler* Find(const std::string& method, const std::string& path, HttpReply* refusal) const;
    // Finds and runs the handler, or gives the refusal.
    HttpReply Route(const HttpRequest& request) const;

private:
    struct Entry {
        std::string method;
        std::string path;
        bool prefix;
        HttpHandler handler;
    };
    std::vector<Entry> m_routes;
    std::vector<Entry> m_notFound;  // by method; path and prefix unused
};
