// Utf8: conversion between UTF-16 text (the program's strings) and UTF-8 (files, the string
// table, the registry's database, logs).
//
// Malformed input never stops a conversion: a stray or truncated UTF-8 sequence, a code point
// past U+10FFFF and a lone UTF-16 surrogate each become U+FFFD, so the output is always
// well-formed.
#pragma once

#include <string>
#include <string_view>

// Appends the UTF-8 form of one code point (U+FFFD for a surrogate or a value past U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);
// UTF-16 to UTF-8; surrogate pairs become one code point.
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; code points past U+FFFF become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);
