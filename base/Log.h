// Log: the program's one sink for the messages it gives the person running it.
//
// Every message is one line on standard error: the prefix "quellorbit: ", the level's word for a
// warning ("warning: "), then the text. Errors and notes carry no level word, so that the error
// lines the command line and the scripts document stay as they are. A LogCapture (for tests)
// takes the lines instead of standard error while it lives. Thread-safe; writing a message
// formats into a fixed buffer and allocates nothing unless a capture is listening.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class LogLevel : int32_t {
    kNote,     // something the user asked for or should know (a second start, a shot written)
    kWarning,  // the program goes on without something (no audio, a setting ignored)
    kError,    // what was asked cannot be done (a bad script, no display)
};

// Writes one message line; a trailing newline in the text is not needed. Longer texts than
// kLogMaxLine bytes are cut.
void LogMessage(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The longest line written, prefix included.
constexpr int32_t kLogMaxLine = 2048;

// Text from outside (a script line, an option's value) made fit for a message: control bytes
// become \xNN, so that nothing reaches the terminal as an escape sequence, and a text longer than
// kLogMaxQuoted bytes is cut there and marked with "...".
std::string QuoteForLog(std::string_view text);
constexpr size_t kLogMaxQuoted = 80;

// While one lives, every message goes to it instead of standard error (the newest capture wins;
// captures nest).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line taken so far, each ending in a newline.
    std::string Text() const;
    // How many messages of the level were taken.
    int32_t Count(LogLevel level) const;

private:
    friend void LogMessage(LogLevel level, const char* format, ...);
    void Take(LogLevel level, const char* line);

    LogCapture* m_previous = nullptr;
    std::string m_text;
    int32_t m_counts[3] = {};
};
