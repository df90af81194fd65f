// ScriptParseFuzz: feeds arbitrary bytes to the script parser of the automation contract.
// The parser must accept or refuse every input with a message, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/ScriptPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptPlayer player;
    std::string error;
    player.Parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz.txt", &error);
    return 0;
}
