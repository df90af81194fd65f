// HealthPage: the checks a load balancer asks before it sends a process requests.
// /healthz: the process runs and answers HTTP (200 "ok"). /readyz: the database answered one
// round trip within kReadyTimeoutMs (200 "ready"), else 503, so a proxy stops sending requests
// to a process that could only answer SERVER_ERROR. Depends on the storage.
#pragma once

#include <cstdint>

#include "server/http/HttpMessage.h"

class Storage;

constexpr int64_t kReadyTimeoutMs = 1000;

// GET /healthz.
HttpReply HealthzReply(const HttpRequest& request);
// GET /readyz.
HttpReply ReadyzReply(Storage& storage);
