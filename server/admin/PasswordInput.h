// PasswordInput: a new password for `user add` and `user passwd`, never from the command line.
//
// From a terminal: asked twice with echo off, the two must match. Otherwise: the first line
// of standard input (its line end removed), so that scripts can pipe it in.
#pragma once

#include <optional>
#include <string>

// Minimum and maximum length of a password, in bytes.
constexpr size_t kMinPasswordBytes = 8;
constexpr size_t kMaxPasswordBytes = 1024;

// The password, or none and *error (mismatch, too short, nothing read).
std::optional<std::string> ReadNewPassword(std::string* error);
