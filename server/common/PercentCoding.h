// PercentCoding: %XX escapes in and out, the core that form fields, link segments and
// connection URIs share.
//
// Depends on nothing but the standard library. The callers differ in what "+" means, what a
// malformed "%" does and which bytes stay plain, so each of those is a parameter here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a "+" in encoded text stands for.
enum class PlusMeans { Plus, Space };
// What a "%" without two hexadecimal digits after it does to the decoding.
enum class BadEscape { Refuse, KeepAsIs };
// How a space is written when encoding.
enum class SpaceAs { Escape, Plus };

// The value of one hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);

// The text with every %XX (either case) as its byte and "+" as `plus` says. None for a
// malformed "%" when `bad` is Refuse; with KeepAsIs such a "%" stays as written.
std::optional<std::string> PercentDecode(std::string_view text, PlusMeans plus, BadEscape bad);

// The text with every byte but A-Z a-z 0-9 and those of `plainPunctuation` as %XX (upper-case
// hex), except that a space is written as `space` says.
std::string PercentEncode(std::string_view text, std::string_view plainPunctuation, SpaceAs space);
