// Base64Url: libsodium's codec in its URL-safe variant without padding.
#include "server/verify/Base64Url.h"

#include <sodium.h>

namespace {

// Wraps libsodium's base64 functions, with one variant shared by both directions so that encoded
// text decodes again.
constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

}  // namespace

std::string EncodeBase64Url(std::string_view bytes) {
    // The length includes the NUL: three bytes need 5 characters, of which 4 are kept.
    std::string text(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), kVariant);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::optional<std::string> DecodeBase64Url(std::string_view text) {
    std::string bytes(text.size() * 3 / 4 + 1, '\0');
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at a foreign character and still reports success, so
    // the comparison with the text's end is what rejects trailing junk.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, &end, kVariant) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}
