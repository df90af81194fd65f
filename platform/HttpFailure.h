// HttpFailure: why the last request on an HttpConnection got no reply, as far as the network
// tells it, so that a message can say whether the server was not found, refused or silent.
#pragma once

#include <cstdint>

enum class HttpFailure : int32_t {
    kNone,         // a reply head came (or no request has been made)
    kNoSuchHost,   // the host name did not resolve
    kRefused,      // the host refused the connection: nothing listens on the port
    kNoAnswer,     // connecting timed out, or the server closed the connection without a reply
    kCertificate,  // https: the server's certificate is not one the system's store vouches for
    kNoTls,        // https: the server did not speak TLS (a plain HTTP server on that port)
    kAborted,      // Close came while the request waited (the caller ran out of patience)
    kOther,        // anything else: not open, the library failed, the connection broke
};
