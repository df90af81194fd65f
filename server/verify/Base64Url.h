// Base64Url: the URL-safe base64 of RFC 4648 without padding, as replays travel in forms and
// replies and are stored in the database.
//
// Depends on libsodium (kept out of this header).
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string EncodeBase64Url(std::string_view bytes);
// The bytes, or none when the text is not base64url without padding.
std::optional<std::string> DecodeBase64Url(std::string_view text);
