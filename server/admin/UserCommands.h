// UserCommands: `user add|alias|passwd|lock|unlock|list`.
#pragma once

#include <string>
#include <vector>

struct AdminContext;

// Runs `user ...` with the words after "user"; gives the exit status.
int RunUserCommand(const AdminContext& context, const std::vector<std::string>& words);
// The help text of `user`.
extern const char* const kUserHelp;

// Runs `unlock-address ADDR`: the address's lockout and counts are cleared.
int RunUnlockAddressCommand(const AdminContext& context, const std::vector<std::string>& words);
extern const char* const kUnlockAddressHelp;
