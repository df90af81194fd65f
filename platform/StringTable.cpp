// StringTable: string table entries read from the embedded table, cut as the old buffer cut them.
#include "platform/StringTable.h"

#include "platform/EmbeddedResources.h"

namespace {

constexpr size_t kMaxTextLength = 255;  // the string buffer held 256 characters, terminator included

}  // namespace

WString LoadText(int32_t number) {
    const char* utf8 = FindEmbeddedString(number);
    if (!utf8) return WString();
    WString text = WString::FromUtf8(utf8);
    if (text.Length() > kMaxTextLength) text = text.Left(static_cast<int32_t>(kMaxTextLength));
    return text;
}
