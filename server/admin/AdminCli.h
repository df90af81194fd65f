// AdminCli: the command line of quellorbit-server.
//
//   quellorbit-server [--db PATH] COMMAND [ARGS] [--help]
//   COMMAND: serve | user add|alias|passwd|lock|unlock|list | tour add|list|table|end | submissions
//
// Exit status: 0 done, 1 the command could not be done (a name taken, an unknown id, the
// database cannot be opened), 2 the command line is wrong (the message says how).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "server/storage/DbSettings.h"

class Storage;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// What every admin command is given.
struct AdminContext {
    std::string db;  // the --db value (the default path when none was given)
    std::ostream& out;
    std::ostream& err;
    bool dbGiven = false;  // --db was on the command line (a configuration file's db yields to it)

    // Opens the database; null after writing the reason to err.
    std::unique_ptr<Storage> OpenDb(const DbSettings& settings = {}) const;
    // Writes "quellorbit-server: <message>" and a hint to err; gives kExitUsage.
    int Usage(const std::string& message) const;
    // Writes "quellorbit-server: <message>" to err; gives kExitFailure.
    int Fail(const std::string& message) const;
};

// Runs the command line (without the program name) and gives the exit status.
int RunServerCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
