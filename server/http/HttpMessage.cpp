// HttpMessage: header lookup and plain-text replies.
#include "server/http/HttpMessage.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z, whatever the locale: "X-Real-IP" equals "x-real-ip", other bytes must
        // match exactly.
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The view points into `headers`, so it must not outlive them; a missing header and an empty one
// look alike.
std::string_view HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameName(key, name)) return value;
    }
    return {};
}

HttpReply HttpReply::Text(int status, std::string body) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = std::move(body);
    return reply;
}

// Only for a request whose lane is kServing: after the hashing lane the flag is not looked at, and
// this would go out as an empty 200.
HttpReply HttpReply::RerunOnHashingLane() {
    HttpReply reply;
    reply.rerunOnHashingLane = true;
    return reply;
}
