// FormDecodeFuzz: feeds arbitrary bytes to the server's form decoding and the field readers
// behind it. Every input must be decoded or refused with a reason, never crash or read out of
// bounds; what is decoded must hold up: every name and value is UTF-8, no name is empty or
// given twice, numbers are in their ranges, and decoding an encoded text gives it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "server/protocol/FieldParse.h"
#include "server/protocol/FormDecode.h"
#include "server/protocol/ReplyText.h"
#include "server/protocol/ReplyWriter.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string why;
    auto fields = DecodeForm(input, &why);
    if (!fields) {
        Require(!why.empty());
    } else {
        std::set<std::string> names;
        for (const auto& [name, value] : fields->All()) {
            Require(!name.empty());
            Require(IsUtf8(name) && IsUtf8(value));
            Require(names.insert(name).second);
            if (auto number = ParseUnsignedField(value, UINT32_MAX)) Require(*number <= UINT32_MAX);
            if (auto score = ParseInt32Field(value)) Require(*score >= INT32_MIN && *score <= INT32_MAX);
            if (auto days = ParseDaysField(value)) Require(*days >= -100000.0 && *days <= 100000.0);
            // A text fit for replies converts to Latin-1 without a reserved byte.
            if (ReplyTextProblem(value, 1000).empty()) {
                for (char c : ToLatin1(value))
                    Require(c != '%' && c != '#' && c != '<' && c != '=' && c != '|');
            }
        }
    }
    // Round trip: the input, read as UTF-8 (or else Latin-1), encoded and decoded again.
    std::string text = IsUtf8(input) ? input : Latin1ToUtf8(input);
    auto decoded = DecodeFormComponent(EncodeFormComponent(text));
    Require(decoded && *decoded == text);
    // Reasons made safe for replies hold no reserved or control byte.
    for (unsigned char c : SafeReason(input)) {
        Require(c >= 0x20 && c < 0x7F && c != '%' && c != '#' && c != '<' && c != '=' && c != '|');
    }
    return 0;
}
