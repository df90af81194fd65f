// RunProgram: runs a program with given arguments, standard input and extra environment, and
// collects its exit status and output (for the admin command tests).
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::string& input, const std::vector<std::string>& environment = {});
