// LogDigest: BLAKE2b-256 of a log, in hexadecimal.
#include "server/protocol/LogDigest.h"

#include <sodium.h>

// Hashes the log in one call, then spells the bytes in hexadecimal; the extra character holds the
// terminator that the returned string's construction needs.
std::string LogDigest(std::string_view log) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(log.data()), log.size(),
                       nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}
