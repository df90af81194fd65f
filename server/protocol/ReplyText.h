// ReplyText: which texts may go into a protocol reply, and their bytes there.
//
// The game cuts replies at "%" (end of a named field), "#" (end of a record field) and "<"
// (end of a record), and turns every reply byte into the character of that code (Latin-1).
// A title or alias is therefore refused where it enters the server (admin commands, sign-up)
// when it holds one of those characters, one of the separators the reply grammar uses ("="
// after a key, "|" after a "#" and before a record mark), a control character, or a character
// the game cannot show (above U+00FF), and when it holds a no-break space or a soft hyphen
// (which read as a space and as nothing). See docs/server-protocol.md.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest title and alias, in characters.
constexpr size_t kMaxTitleChars = 40;
constexpr size_t kMaxAliasChars = 20;

// Empty when the UTF-8 text may stand in a reply (1 to maxChars characters, no leading or
// trailing space); otherwise why not, for a person to read.
std::string ReplyTextProblem(std::string_view utf8, size_t maxChars);

// A text that passed ReplyTextProblem, as the Latin-1 bytes a reply carries.
std::string ToLatin1(std::string_view utf8);
