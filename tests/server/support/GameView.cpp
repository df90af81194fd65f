// GameView: the game's reading of replies, for the tests.
#include "tests/server/support/GameView.h"

#include <cstdlib>

std::optional<std::string> GameReplyField(const std::string& reply, const std::string& key) {
    if (reply.empty()) return std::nullopt;
    size_t k = reply.find(key);
    if (k == std::string::npos) return std::nullopt;
    size_t t = reply.find('%', k);
    if (t == std::string::npos) return std::nullopt;
    // With key "ab", the reply "ab=12%" has k 0, start 3 and t 5, which gives "12".
    size_t start = k + key.size() + 1;
    // In "ab%cd" the "%" is at 2, before start 3; without this test t - start would wrap and the
    // rest of the reply would come back.
    if (t <= start) return std::string();
    return reply.substr(start, t - start);
}

std::vector<std::vector<std::string>> GameRecords(const std::string& reply) {
    std::vector<std::vector<std::string>> records;
    size_t at = 0;
    for (;;) {
        size_t mark = reply.find('<', at);
        if (mark == std::string::npos) break;
        // "1##2;<br>" has its mark at 5, so the record is "1##2", with fields "1" and "2". A mark
        // right at the start of the search gives an empty record, since the length would otherwise
        // wrap.
        std::string record = mark > at ? reply.substr(at, mark - at - 1) : std::string();
        at = mark + 4;
        std::vector<std::string> fields;
        size_t from = 0;
        for (;;) {
            size_t hash = record.find('#', from);
            if (hash == std::string::npos) {
                fields.push_back(record.substr(from));
                break;
            }
            fields.push_back(record.substr(from, hash - from));
            from = hash + 2;
            // A lone "#" at the end of a record puts from one past the size, where substr would
            // throw, so the last field is added as empty.
            if (from > record.size()) {
                fields.emplace_back();
                break;
            }
        }
        records.push_back(fields);
        if (at >= reply.size()) break;
    }
    return records;
}

double GameNumber(const std::string& field) {
    return std::strtod(field.c_str(), nullptr);
}

long long GameSeconds(const std::string& field) {
    // A field of "1.5" gives 129600.
    return static_cast<long long>(GameNumber(field) * 86400.0);
}
