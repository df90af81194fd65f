// RequestLog: formatting and writing request lines.
#include "server/http/RequestLog.h"

#include <chrono>
#include <ctime>

#include "server/http/HttpMessage.h"

namespace {

// Formats each finished request as one line of space-separated fields and hands it to a stream, a
// sink or both. Write stamps the line with the UTC time and passes the texts through Escape, then
// takes the mutex that SetSink also uses.
std::string Timestamp() {
    auto now = std::chrono::system_clock::now();
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    char text[40];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds % 1000));
    return text;
}

}  // namespace

std::string RequestLog::Escape(std::string_view text) {
    // A placeholder keeps the number of fields constant when a text is empty.
    if (text.empty()) return "-";
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    for (unsigned char c : text) {
        // The space is escaped too, since it separates fields: "a b" becomes "a\x20b", and a line
        // feed becomes "\x0a".
        if (c > 0x20 && c < 0x7f && c != '\\' && c != '"') {
            escaped += static_cast<char>(c);
        } else {
            escaped += "\\x";
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
    }
    return escaped;
}

void RequestLog::SetSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void RequestLog::Write(const std::string& clientAddress, const HttpReply& reply, double milliseconds,
                       std::string_view requestId) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1fms", milliseconds);
    std::string line = Timestamp() + " " + Escape(clientAddress) + " " + std::to_string(reply.status) + " " +
                       Escape(reply.logCmd) + " user=" + Escape(reply.logUser) +
                       " state=" + Escape(reply.logState) + " " + duration;
    if (!requestId.empty()) line += " id=" + Escape(requestId);
    // The line is built before locking; the lock keeps whole lines in the same order for stream
    // and sink. The sink runs under it, so it must not call Write or SetSink on this log: the
    // mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stream) {
        std::fprintf(m_stream, "%s\n", line.c_str());
        std::fflush(m_stream);
    }
    if (m_sink) m_sink(line);
}
