// UserName: login name rules.
#include "server/accounts/UserName.h"

#include "server/protocol/FormDecode.h"

// Returns the first rule a login name breaks, as the tail of a sentence, or an empty string;
// emptiness is tested first because front() and back() need a byte.
std::string UserNameProblem(std::string_view name) {
    if (name.empty()) return "is empty";
    if (name.size() > kMaxUserNameBytes)
        return "is longer than " + std::to_string(kMaxUserNameBytes) + " bytes";
    if (!IsUtf8(name)) return "is not UTF-8 text";
    if (name.front() == ' ' || name.back() == ' ') return "starts or ends with a space";
    for (size_t i = 0; i < name.size(); ++i) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and would
        // pass for control characters.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return "holds a control character";
        // U+0080..U+009F are C1 control characters: C2 80 .. C2 9F.
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0) {
            return "holds a control character";
        }
    }
    return {};
}
