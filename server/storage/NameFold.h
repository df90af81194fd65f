// NameFold: the key under which names and aliases are unique and found.
#pragma once

#include <string>
#include <string_view>

// The text with ASCII letters in lower case; every other byte (UTF-8 included) unchanged,
// so "Bob" and "BOB" are one name while "Bäb" and "BÄB" stay two.
std::string FoldName(std::string_view text);
