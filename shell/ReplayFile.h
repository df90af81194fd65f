// ReplayFile: reading and writing replay files, with the size bound of the format and messages
// that name the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The whole file; false with "PATH: reason" when it cannot be read or is over the format's
// file limit (kReplayMaxFileBytes).
bool ReadReplayFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// Writes the file whole (a temporary beside it, then renamed); false with the reason.
bool WriteReplayFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error);
