// RequestLog: one line per request on standard error (or any stream, for tests).
//
//   2026-12-21T13:45:12.345Z 127.0.0.1 200 getTourList user=bob state=OK 12.3ms id=5f3a9c1e-2a
//
// Only what the handler put into the reply's log fields is written, never a body or a
// password; texts from the client are escaped so that no line can be forged.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

struct HttpReply;

class RequestLog {
public:
    // Writes to `stream` (stderr by default); a null stream writes nothing.
    explicit RequestLog(std::FILE* stream = stderr) : m_stream(stream) {}

    // Writes one line for a finished request.
    // `requestId` ends the line as id=... (escaped like the rest; nothing when empty).
    void Write(const std::string& clientAddress, const HttpReply& reply, double milliseconds,
               std::string_view requestId = {});
    // Also hands each line to `sink` (tests read the lines this way).
    void SetSink(std::function<void(const std::string&)> sink);

    // The text with every byte outside printable ASCII, and the backslash and the double quote,
    // written as \xNN; "-" for an empty text.
    static std::string Escape(std::string_view text);

private:
    std::FILE* m_stream;
    std::mutex m_mutex;
    std::function<void(const std::string&)> m_sink;
};
