// WebTextFuzz: feeds arbitrary bytes to the web pages' text handling. The HTML escape must
// leave no markup character but the "&" of its own references and give back the text when
// the references are read; a path segment decoded from the input must encode and decode to
// itself; an encoded segment holds only unreserved characters and %XX; a JSON string holds no
// raw control byte and no unescaped quote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/web/WebText.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// Reads back the five references EscapeHtml writes.
std::string Unescape(std::string_view html) {
    std::string text;
    for (size_t at = 0; at < html.size();) {
        if (html[at] != '&') {
            text += html[at++];
            continue;
        }
        size_t end = html.find(';', at);
        Require(end != std::string_view::npos);
        std::string_view name = html.substr(at, end + 1 - at);
        if (name == "&amp;") {
            text += '&';
        } else if (name == "&lt;") {
            text += '<';
        } else if (name == "&gt;") {
            text += '>';
        } else if (name == "&quot;") {
            text += '"';
        } else if (name == "&#39;") {
            text += '\'';
        } else {
            Require(false);
        }
        at = end + 1;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string html = EscapeHtml(input);
    Require(html.find_first_of("<>\"'") == std::string::npos);
    Require(Unescape(html) == input);

    std::string encoded = EncodePathSegment(input);
    Require(encoded.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") == std::string::npos);
    if (auto decoded = DecodePathSegment(input)) {
        for (unsigned char c : *decoded) Require(c >= 0x20 && c != 0x7F);
        Require(DecodePathSegment(EncodePathSegment(*decoded)) == *decoded);
    }

    std::string json = JsonString(input);
    Require(json.size() >= 2 && json.front() == '"' && json.back() == '"');
    for (size_t at = 1; at + 1 < json.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(json[at]);
        Require(c >= 0x20 && c != 0x7F && c != '"');
        if (c == '\\') ++at;  // the escaped character
    }
    return 0;
}
