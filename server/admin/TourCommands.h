// TourCommands: `tour add|list|table|end` and `submissions`.
#pragma once

#include <string>
#include <vector>

struct AdminContext;

// Runs `tour ...` with the words after "tour"; gives the exit status.
int RunTourCommand(const AdminContext& context, const std::vector<std::string>& words);
// Runs `submissions ...`.
int RunSubmissionsCommand(const AdminContext& context, const std::vector<std::string>& words);
extern const char* const kTourHelp;
extern const char* const kSubmissionsHelp;
