// AdminCli: global options, the command dispatch and the top-level help.
#include "server/admin/AdminCli.h"

#include <ostream>

#include "server/admin/ServeCommand.h"
#include "server/admin/TourCommands.h"
#include "server/admin/UserCommands.h"
#include "server/storage/Storage.h"
#include "server/storage/StorageFactory.h"

#ifndef QUELLORBIT_VERSION
// Turns the program's words into one admin command and an exit status. RunServerCli reads the
// options in front of the command, builds an AdminContext from them, lifts a later --db out of the
// remaining words and hands both to the matching Run function. Help is answered before that call,
// so it needs no database. The AdminContext helpers write their messages to err; Usage and Fail
// also give the matching status, so a caller can return their result directly.
#define QUELLORBIT_VERSION "0"
#endif

namespace {

// Printed to out with status 0 when help was asked for, but to err with status 2 when the command
// is missing.
const char* const kMainHelp =
    "Usage: quellorbit-server [--db PATH] COMMAND [ARGS]\n"
    "The Quellorbit tournament server and its administration.\n"
    "\n"
    "Commands:\n"
    "  serve                               answer the game's tournament requests\n"
    "  user add|alias|passwd|lock|unlock|list   manage the players' accounts\n"
    "  tour add|list|table|end             manage tournaments and series\n"
    "  submissions                         list the games received\n"
    "  unlock-address ADDR                 end an address's lockout after failed logins\n"
    "\n"
    "Every command takes --db PATH: an SQLite file (created when missing; default\n"
    "$XDG_DATA_HOME/quellorbit-server/server.sqlite3), or a PostgreSQL database as\n"
    "postgresql://USER@HOST/DB (the password from ~/.pgpass; see docs/server-scaling.md).\n"
    "Times are typed in this machine's time zone and shown with its abbreviation (CET, UTC).\n"
    "`quellorbit-server COMMAND --help` tells more. Exit status: 0 done, 1 failed, 2 bad arguments.\n";

// Looks at the raw words before any parsing, so --help wins even when an option beside it is
// wrong. Words after -- do not count: `user -- --help` gives false.
bool WantsHelp(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") return true;
        if (word == "--") return false;
    }
    return false;
}

}  // namespace

// The message names the database through ShownDatabase, not by db itself, because a PostgreSQL
// address can carry a password.
std::unique_ptr<Storage> AdminContext::OpenDb(const DbSettings& settings) const {
    std::string error;
    std::unique_ptr<Storage> storage = OpenStorage(db, &error, settings);
    if (!storage)
        err << "quellorbit-server: cannot open the database " << ShownDatabase(db) << ": " << error << "\n";
    return storage;
}

int AdminContext::Usage(const std::string& message) const {
    err << "quellorbit-server: " << message << "\n(see quellorbit-server --help)\n";
    return kExitUsage;
}

int AdminContext::Fail(const std::string& message) const {
    err << "quellorbit-server: " << message << "\n";
    return kExitFailure;
}

int RunServerCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Options before the command: --db, --help, --version.
    std::string db;
    // Kept apart from db, so that an empty value that was typed can be told from no value at all.
    bool dbGiven = false;
    size_t at = 0;
    for (; at < args.size(); ++at) {
        const std::string& word = args[at];
        if (word == "--help" || word == "-h") {
            out << kMainHelp;
            return kExitOk;
        }
        if (word == "--version") {
            out << "quellorbit-server " << QUELLORBIT_VERSION << "\n";
            return kExitOk;
        }
        // rfind with position 0 matches only at the start of the word, which makes it a prefix
        // test; substr(5) then drops the five characters of "--db=".
        if (word == "--db" || word.rfind("--db=", 0) == 0) {
            if (word == "--db") {
                if (at + 1 >= args.size()) {
                    err << "quellorbit-server: --db needs a value\n";
                    return kExitUsage;
                }
                db = args[++at];
            } else {
                db = word.substr(5);
            }
            dbGiven = true;
            continue;
        }
        // The first word that is no global option is taken as the command. An unknown option such
        // as --foo also ends the loop here and is reported as an unknown command.
        break;
    }
    AdminContext context{dbGiven ? db : DefaultDatabasePath(), out, err};
    if (dbGiven && db.empty()) return context.Usage("--db needs a non-empty value");
    if (at >= args.size()) {
        err << kMainHelp;
        return kExitUsage;
    }
    const std::string& command = args[at];
    std::vector<std::string> rest(args.begin() + static_cast<long>(at) + 1, args.end());
    // --db may also follow the command; the command's own parsing takes it.
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--") break;
        // A --db that is the very last word has no value to take; it stays in rest for the
        // command's own parser.
        if (rest[i] == "--db" && i + 1 < rest.size()) {
            if (dbGiven) return context.Usage("--db is given twice");
            context.db = rest[i + 1];
            rest.erase(rest.begin() + static_cast<long>(i), rest.begin() + static_cast<long>(i) + 2);
            dbGiven = true;
            // Erasing moves the next word to index i, so i steps back to look at it. At i = 0 this
            // wraps to the largest size_t and the loop's ++i brings it back to 0.
            --i;
        } else if (rest[i].rfind("--db=", 0) == 0) {
            if (dbGiven) return context.Usage("--db is given twice");
            context.db = rest[i].substr(5);
            rest.erase(rest.begin() + static_cast<long>(i));
            dbGiven = true;
            --i;
        }
    }
    // Needed a second time because the first check ran before a --db behind the command was read.
    if (context.db.empty()) return context.Usage("--db needs a non-empty value");
    context.dbGiven = dbGiven;

    if (command == "serve") {
        if (WantsHelp(rest)) {
            out << kServeHelp;
            return kExitOk;
        }
        return RunServeCommand(context, rest);
    }
    if (command == "user") {
        if (WantsHelp(rest)) {
            out << kUserHelp;
            return kExitOk;
        }
        return RunUserCommand(context, rest);
    }
    if (command == "tour") {
        if (WantsHelp(rest)) {
            out << kTourHelp;
            return kExitOk;
        }
        return RunTourCommand(context, rest);
    }
    if (command == "submissions") {
        if (WantsHelp(rest)) {
            out << kSubmissionsHelp;
            return kExitOk;
        }
        return RunSubmissionsCommand(context, rest);
    }
    if (command == "unlock-address") {
        if (WantsHelp(rest)) {
            out << kUnlockAddressHelp;
            return kExitOk;
        }
        return RunUnlockAddressCommand(context, rest);
    }
    return context.Usage("unknown command '" + command + "'");
}
