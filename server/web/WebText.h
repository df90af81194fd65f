// WebText: texts made safe for the web pages, their links and their JSON, and times as a
// reader says them.
//
// Every text that reaches a page goes through EscapeHtml, whatever its origin (titles,
// aliases, the server's own messages with a name in them). Depends on nothing but the
// standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text with & < > " ' written as character references, so that it stands for itself in
// element content and in quoted attribute values. Every other byte is kept as it is.
std::string EscapeHtml(std::string_view text);
// Appends EscapeHtml(text) to *out (the pages build their text in one string).
void AppendHtml(std::string* out, std::string_view text);

// One path segment of a link: every byte but A-Z a-z 0-9 and -._~ as %XX, so an alias such
// as "a/b c" links as "a%2Fb%20c".
std::string EncodePathSegment(std::string_view text);
// A path segment as the browser sent it: %XX gives its byte, "+" stays "+". None for a
// malformed "%" or a decoded control byte.
std::optional<std::string> DecodePathSegment(std::string_view text);

// The text as a JSON string, quotes included (" \ and control characters escaped).
std::string JsonString(std::string_view utf8);

// How long ago (or from now) `utc` lies from `nowUtc`, as a reader says it: "just now",
// "5 min ago", "2 h ago", "3 d ago", "in 4 h", "in 6 d".
std::string FormatAgo(int64_t utc, int64_t nowUtc);
