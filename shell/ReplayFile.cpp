// ReplayFile: bounded reads and whole writes of replay files.
#include "shell/ReplayFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "replay/Replay.h"

// Moves replay bytes between disk and memory, with failures reported as text that starts with the
// path. Reading is capped just past the format's limit, and writing goes through a ".part" file
// that takes the final name only once complete.
bool ReadReplayFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = path + ": cannot read it (" + std::strerror(errno) + ")";
        return false;
    }
    // One byte more than the limit, so that a file of exactly the limit is told from a longer one
    // without reading the rest.
    bytes->assign(kReplayMaxFileBytes + 1, 0);
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = path + ": cannot read it";
        return false;
    }
    if (got > kReplayMaxFileBytes) {
        *error =
            path + ": replay: over " + std::to_string(kReplayMaxFileBytes) + " bytes, no replay is that long";
        return false;
    }
    bytes->resize(got);
    return true;
}

bool WriteReplayFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        *error = path + ": cannot write it (" + std::strerror(errno) + ")";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes what is still buffered, so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    // The rename comes last: after a failed write or close, a file already at path keeps its old
    // content.
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = path + ": cannot write it (" + std::strerror(errno) + ")";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
