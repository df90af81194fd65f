// LogDigest: the digest a received game's log is known by (its claim, its tally).
//
// BLAKE2b-256 (libsodium's crypto_generichash, unkeyed) of the log's bytes, as 64 lower-case
// hexadecimal digits: two accounts that send the same log get the same digest.
#pragma once

#include <string>
#include <string_view>

// The digest of `log`.
std::string LogDigest(std::string_view log);
