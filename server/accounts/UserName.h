// UserName: which login names an account may have.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kMaxUserNameBytes = 64;

// Empty when the name is allowed (1 to 64 bytes of UTF-8, no control character, no leading or
// trailing space); otherwise why not. Names never go into a reply, so "%" and the like are
// allowed; they are found without ASCII case.
std::string UserNameProblem(std::string_view name);
