// Log: formatting a message line and handing it to standard error or to the newest capture.
#include "base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// Guards the capture chain and keeps two threads' lines from interleaving.
std::mutex g_logMutex;
LogCapture* g_capture = nullptr;

constexpr const char* kPrefix = "quellorbit: ";

const char* LevelWord(LogLevel level) {
    return level == LogLevel::kWarning ? "warning: " : "";
}

}  // namespace

void LogMessage(LogLevel level, const char* format, ...) {
    char line[kLogMaxLine];
    int used = std::snprintf(line, sizeof line, "%s%s", kPrefix, LevelWord(level));
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_capture) {
        g_capture->Take(level, line);
        return;
    }
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string QuoteForLog(std::string_view text) {
    std::string out;
    const bool cut = text.size() > kLogMaxQuoted;
    if (cut) {
        // Cut before a character, never inside one.
        size_t end = kLogMaxQuoted;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    if (cut) out += "...";
    return out;
}

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    m_previous = g_capture;
    g_capture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    // Captures end in the reverse order of their start; one that ends early only leaves the chain.
    LogCapture** link = &g_capture;
    while (*link && *link != this) link = &(*link)->m_previous;
    if (*link) *link = m_previous;
}

std::string LogCapture::Text() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return m_text;
}

int32_t LogCapture::Count(LogLevel level) const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return m_counts[static_cast<int32_t>(level)];
}

// The caller holds the log mutex.
void LogCapture::Take(LogLevel level, const char* line) {
    m_text += line;
    m_text += '\n';
    ++m_counts[static_cast<int32_t>(level)];
}
