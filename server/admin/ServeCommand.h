// ServeCommand: `serve`, the server itself, until SIGINT or SIGTERM.
#pragma once

#include <string>
#include <vector>

struct AdminContext;

int RunServeCommand(const AdminContext& context, const std::vector<std::string>& words);
extern const char* const kServeHelp;
