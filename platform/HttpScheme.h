// HttpScheme: how a connection to the tournament server is made, plain HTTP or HTTP over TLS.
#pragma once

enum class HttpScheme {
    kHttp,   // plain, the protocol's own way (port 80 by default)
    kHttps,  // TLS, the server's certificate verified against the system's store (port 443)
};
