// PostgresUri: the password of a postgresql:// connection URI, found so it can be kept secret.
//
// Depends on nothing but the C++ library. A URI may carry a password in its user part
// (postgresql://user:secret@host/db) or as a parameter (?password=secret); either way it must
// never reach a log, a message or an error text. The masked form keeps everything else, so the
// admin still sees which database is meant.
#pragma once

#include <string>
#include <vector>

// The URI with the password (user part and every password= parameter) replaced by "***";
// a URI without a password comes back unchanged.
std::string MaskPostgresPassword(const std::string& uri);

// The passwords in the URI as libpq reads them (percent-decoded) and as written; empty
// strings are left out.
std::vector<std::string> PostgresPasswordsOf(const std::string& uri);

// The text with every occurrence of each secret replaced by "***".
std::string CutSecrets(std::string text, const std::vector<std::string>& secrets);
