// HealthPage: /healthz and /readyz.
#include "server/web/HealthPage.h"

#include "server/storage/Storage.h"

namespace {

// Health answers are never cached: each one is a fresh look.
HttpReply Uncached(HttpReply reply) {
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

}  // namespace

HttpReply HealthzReply(const HttpRequest&) {
    return Uncached(HttpReply::Text(200, "ok\n"));
}

HttpReply ReadyzReply(Storage& storage) {
    if (storage.Ready(kReadyTimeoutMs)) return Uncached(HttpReply::Text(200, "ready\n"));
    return Uncached(HttpReply::Text(503, "database not answering\n"));
}
