// NameFold: the keys under which names and aliases are unique and found.
#pragma once

#include <string>
#include <string_view>

// The text with ASCII letters in lower case; every other byte (UTF-8 included) unchanged,
// so "Bob" and "BOB" are one name while "Bäb" and "BÄB" stay two.
std::string FoldName(std::string_view text);

// The look of an alias: two aliases with the same look read alike in a table, so only one of
// them may be given. Letters in lower case (ASCII and Latin-1: "BÄB" looks like "bäb");
// invisible characters dropped (soft hyphen, zero-width characters, joiners, bidi controls,
// the byte-order mark); every space-like character (no-break spaces, the typographic spaces)
// read as a space, runs of spaces as one, and spaces at either end dropped. Text that is not
// UTF-8 is folded byte by byte as FoldName does.
std::string FoldAliasLook(std::string_view utf8);
