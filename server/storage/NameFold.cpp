// NameFold: ASCII case folding of names and aliases.
#include "server/storage/NameFold.h"

std::string FoldName(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}
