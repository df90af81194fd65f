// ReplyParseFuzz: feeds arbitrary bytes, as a tournament server's reply body, to the reply
// reading: the byte-to-character rule, field extraction, record cutting, field splitting and
// number reading. Each must give a result for every input, never crash or read out of bounds,
// and the results must stay inside the reply.
// Input layout: the first byte's low 3 bits give a key length, that many bytes are a key of
// the fuzzer's choosing, the rest is the reply.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tournament/HttpClient.h"
#include "tournament/TournamentProtocol.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace TournamentProtocol;
    if (size == 0) return 0;
    const size_t keyLength = std::min<size_t>(data[0] & 7, size - 1);
    std::u16string keyText;
    HttpClient::AppendReplyBytes(keyText, data + 1, keyLength);
    std::u16string replyText;
    const uint8_t* body = data + 1 + keyLength;
    const size_t bodySize = size - 1 - keyLength;
    HttpClient::AppendReplyBytes(replyText, body, bodySize);
    const WString reply(replyText);
    Check(reply.Length() == bodySize);

    for (const WString& key : {WString(u"STATE"), WString(u"ALIAS"), WString(keyText)}) {
        WString value;
        if (HttpClient::FindField(reply, key, u"%", value)) Check(value.Length() < reply.Length());
    }

    size_t recordCharacters = 0;
    std::vector<WString> fields;
    for (const WString& record : CutRecords(reply)) {
        recordCharacters += record.Length();
        for (int32_t count : {kListFields, kTableFields, 1}) {
            if (!SplitFields(record, count, fields)) continue;
            Check(static_cast<int32_t>(fields.size()) == count);
            for (const WString& field : fields) {
                Check(field.Length() <= record.Length());
                const int64_t integer = ReadInteger(field);
                const uint32_t unsignedValue = ReadUnsigned(field);
                Check(integer < 0 ? unsignedValue == 0 : unsignedValue <= integer);
                const double fraction = ReadFraction(field);
                Check(std::isfinite(fraction));
                DaysToSeconds(fraction);
            }
        }
    }
    Check(recordCharacters <= reply.Length());
    return 0;
}
