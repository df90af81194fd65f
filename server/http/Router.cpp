// Router: exact and prefix routes, 404 (plain or a handler's) and 405.
#include "server/http/Router.h"

// Keeps routes in the order they were added and picks a handler in two steps: first the best path,
// then the method among the entries sharing that path. Route runs what Find returns or passes on
// the refusal Find filled in.
void Router::Add(const std::string& method, const std::string& path, HttpHandler handler) {
    m_routes.push_back({method, path, false, std::move(handler)});
}

void Router::AddPrefix(const std::string& method, const std::string& prefix, HttpHandler handler) {
    m_routes.push_back({method, prefix, true, std::move(handler)});
}

void Router::SetNotFound(const std::string& method, HttpHandler handler) {
    m_notFound.push_back({method, "", false, std::move(handler)});
}

// The pointer returned points into the route vectors, so adding a route afterwards may invalidate
// it.
const HttpHandler* Router::Find(const std::string& method, const std::string& path,
                                HttpReply* refusal) const {
    // The best matching path first (exact beats prefix, longer prefix beats shorter), then its
    // methods.
    const Entry* best = nullptr;
    for (const Entry& route : m_routes) {
        bool matches =
            route.prefix ? path.compare(0, route.path.size(), route.path) == 0 : path == route.path;
        if (!matches) continue;
        // With prefixes "/a/" and "/a/b/", the path "/a/b/c" picks the second whatever their
        // order. Equal matches keep the earlier entry.
        if (!best || (best->prefix && !route.prefix) ||
            (best->prefix && route.prefix && route.path.size() > best->path.size())) {
            best = &route;
        }
    }
    if (!best) {
        for (const Entry& fallback : m_notFound) {
            if (fallback.method == method || (method == "HEAD" && fallback.method == "GET"))
                return &fallback.handler;
        }
        if (refusal) *refusal = HttpReply::Text(404, "not found\n");
        return nullptr;
    }
    std::string allow;
    for (const Entry& route : m_routes) {
        // Only entries of the winning path count, so a method it lacks gives 405 even if a shorter
        // prefix takes that method.
        if (route.path != best->path || route.prefix != best->prefix) continue;
        if (route.method == method) return &route.handler;
        // HEAD falls back to GET in order of adding, so a separate HEAD handler must be added
        // before the GET one to be chosen.
        if (method == "HEAD" && route.method == "GET") return &route.handler;
        if (!allow.empty()) allow += ", ";
        allow += route.method;
    }
    if (refusal) {
        *refusal = HttpReply::Text(405, "method not allowed\n");
        refusal->headers.emplace_back("Allow", allow);
    }
    return nullptr;
}

HttpReply Router::Route(const HttpRequest& request) const {
    HttpReply refusal;
    const HttpHandler* handler = Find(request.method, request.path, &refusal);
    return handler ? (*handler)(request) : refusal;
}
