// PasswordInput: reading a password without echo.
#include "server/admin/PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

// One line from standard input; none at its end.
std::optional<std::string> ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // Input piped from a file with CRLF line ends keeps the carriage return after getline; left
    // in, it would be refused as a control character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Asks with echo off; the terminal's settings come back whatever happens.
std::optional<std::string> AskHidden(const char* prompt) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    termios saved{};
    // When the settings cannot be read there is nothing to put back, so the terminal is left
    // alone.
    bool restore = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off, ECHONL still shows the newline of the Enter key, so the next prompt
        // starts on its own line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::optional<std::string> line = ReadLine();
    if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}

}  // namespace

std::optional<std::string> ReadNewPassword(std::string* error) {
    std::optional<std::string> password;
    if (isatty(STDIN_FILENO)) {
        password = AskHidden("New password: ");
        // The second prompt is skipped when the first already met the end of input.
        std::optional<std::string> again = password ? AskHidden("Same password again: ") : std::nullopt;
        if (!password || !again) {
            *error = "no password was typed";
            return std::nullopt;
        }
        if (*password != *again) {
            *error = "the two passwords differ";
            return std::nullopt;
        }
    } else {
        password = ReadLine();
        if (!password) {
            *error = "standard input holds no password line";
            return std::nullopt;
        }
    }
    // size() counts bytes, so a letter that UTF-8 stores in two bytes counts twice.
    if (password->size() < kMinPasswordBytes) {
        *error = "the password must have at least " + std::to_string(kMinPasswordBytes) + " characters";
        return std::nullopt;
    }
    if (password->size() > kMaxPasswordBytes) {
        *error = "the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes";
        return std::nullopt;
    }
    // unsigned char matters: where char is signed, bytes from 0x80 up would be negative, fall
    // below 0x20 and make every non-ASCII password fail.
    for (unsigned char c : *password) {
        if (c < 0x20 || c == 0x7F) {
            *error = "the password holds a control character";
            return std::nullopt;
        }
    }
    return password;
}
