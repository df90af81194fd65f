// GameView: reads a protocol reply the way the game does, so the tests check what the game
// would see, not only the bytes.
//
// ReplyField: the first occurrence of the key, one character skipped, the value up to the next
// "%". Records: the reply cut at every "<" (the text before it, less its last character, is a
// record; "<" and three more characters are skipped; nothing after the last "<" is a record);
// record fields end at "#" with one more character skipped; numbers read from the field's
// start.
#pragma once

#include <optional>
#include <string>
#include <vector>

std::optional<std::string> GameReplyField(const std::string& reply, const std::string& key);
// Every record, each as its fields (records without any "#" give one field).
std::vector<std::vector<std::string>> GameRecords(const std::string& reply);
// A numeric field as the game reads it (strtod/strtoll from the start; 0 without a number).
double GameNumber(const std::string& field);
// Days x 86400 truncated toward zero, as the game turns day fields into seconds.
long long GameSeconds(const std::string& field);
