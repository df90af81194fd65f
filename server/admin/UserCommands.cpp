// UserCommands: accounts from the command line.
#include "server/admin/UserCommands.h"

#include <iomanip>
#include <ostream>

#include "server/accounts/Authenticator.h"
#include "server/accounts/PasswordHasher.h"
#include "server/accounts/UserName.h"
#include "server/admin/AdminCli.h"
#include "server/admin/ArgList.h"
#include "server/admin/PasswordInput.h"
#include "server/common/Clock.h"
#include "server/common/TimeText.h"
#include "server/http/TrustedProxies.h"
#include "server/protocol/ReplyText.h"
#include "server/storage/Storage.h"

// Runs the `user` subcommands and `unlock-address` against the database. RunUserCommand sets which
// options the subcommand takes, parses the words and hands them to one handler. A handler checks
// the words and options first, opens the database only when they pass, then reads or changes
// accounts and reports to context.out. Wrong input returns through context.Usage and a failed
// operation through context.Fail; their results become the exit status. A StorageError thrown in a
// `user` handler is turned into such a failure by RunUserCommand.
const char* const kUserHelp =
    "Usage: quellorbit-server [--db PATH] user SUBCOMMAND\n"
    "  user add NAME [--alias ALIAS] [--hash-cost interactive|moderate|min]\n"
    "                         a new account; the password is asked twice on the terminal\n"
    "                         (or read from the first line of standard input)\n"
    "  user alias NAME ALIAS  set the name shown in the tables\n"
    "  user alias NAME --clear\n"
    "                         remove it (the game then answers USER_NO_ALIAS)\n"
    "  user passwd NAME [--hash-cost ...]\n"
    "                         a new password, read like the first\n"
    "  user lock NAME         lock the account until `user unlock`\n"
    "  user unlock NAME       lift the admin lock and any lockout after failed logins\n"
    "  user list              every account\n"
    "Names, as on the sign-up page: 1 to 64 bytes of UTF-8, no control characters, no space at\n"
    "either end; unique without ASCII case. Aliases: 1 to 20 Latin-1 characters, none of\n"
    "% # < = | and no control characters; unique like names, and none may look like another.\n"
    "A password is 8 to 1024 characters; it is never taken from the command line.\n";

const char* const kUnlockAddressHelp =
    "Usage: quellorbit-server [--db PATH] unlock-address ADDR\n"
    "Ends the lockout of an IPv4 or IPv6 address after failed logins from it (whatever the\n"
    "names), and forgets its counted failures and sign-ups. A name's own lockout is lifted with\n"
    "`user unlock NAME`.\n";

// The words hold only what follows the command name, so the address is Positional()[0]. In the
// `user` handlers index 0 is the subcommand and the name sits at 1.
int RunUnlockAddressCommand(const AdminContext& context, const std::vector<std::string>& words) {
    ArgList args;
    std::string error;
    if (!args.Parse(words, {}, {}, &error)) return context.Usage(error);
    if (args.Positional().size() != 1) return context.Usage("usage: unlock-address ADDR");
    // The keys hold one spelling of each address; "::FFFF:10.0.0.1" is 10.0.0.1.
    auto address = TrustedProxies::Canonical(args.Positional()[0]);
    if (!address) return context.Usage("'" + args.Positional()[0] + "' is not an IPv4 or IPv6 address");
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    Authenticator::UnlockAddress(*storage, *address);
    context.out << "address " << *address << " unlocked\n";
    return kExitOk;
}

namespace {

// The count includes the subcommand, which RunUserCommand leaves in front: `user passwd NAME`
// gives "passwd" and NAME, so 2. Callers use the result as a condition and return it when it is
// nonzero, which relies on kExitOk being 0. After it passes, indexing Positional() below `count`
// is in range.
int NeedWords(const AdminContext& context, const ArgList& args, size_t count, const char* form) {
    if (args.Positional().size() != count) return context.Usage(std::string("usage: user ") + form);
    return kExitOk;
}

// Without --hash-cost the cost is "interactive". An unknown name gives an empty optional and puts
// the usage status in *status; on success *status is left as it was, so callers test the optional
// and not the status.
std::optional<HashCost> CostOf(const AdminContext& context, const ArgList& args, int* status) {
    std::string name = args.Value("hash-cost").value_or("interactive");
    auto cost = HashCost::Named(name);
    if (!cost) *status = context.Usage("--hash-cost must be interactive, moderate or min");
    return cost;
}

// The checks run from cheap to costly: words, name, alias and cost need no database, and the
// password is asked for last. A refused command therefore ends before anyone has typed a password
// twice.
int Add(const AdminContext& context, const ArgList& args) {
    if (int status = NeedWords(context, args, 2, "add NAME [--alias ALIAS]")) return status;
    const std::string& name = args.Positional()[1];
    if (std::string problem = UserNameProblem(name); !problem.empty()) {
        return context.Usage("the user name " + problem);
    }
    std::string alias = args.Value("alias").value_or("");
    // Has tells a missing --alias, which is allowed and leaves the alias empty, from one given
    // with an empty value, which must still pass ReplyTextProblem.
    if (args.Has("alias")) {
        if (std::string problem = ReplyTextProblem(alias, kMaxAliasChars); !problem.empty()) {
            return context.Usage("the alias " + problem);
        }
    }
    int status = kExitOk;
    auto cost = CostOf(context, args, &status);
    if (!cost) return status;
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    // These lookups only spare the admin a useless password prompt. They do not reserve the name
    // or alias; CreateAccount has the last word.
    if (storage->FindAccountByName(name)) return context.Fail("the user " + name + " exists already");
    if (!alias.empty() && storage->FindAccountByAlias(alias)) {
        return context.Fail("the alias " + alias + " belongs to another user");
    }
    std::string error;
    auto password = ReadNewPassword(&error);
    if (!password) return context.Fail(error);
    Account account;
    account.name = name;
    account.alias = alias;
    account.passwordHash = PasswordHasher(*cost).Hash(*password);
    account.createdUtc = SystemClock().NowUtc();
    // An empty hash is how Hash reports failure. It must be caught before CreateAccount, or an
    // account without a usable password hash would be stored.
    if (account.passwordHash.empty())
        return context.Fail("the password could not be hashed (out of memory?)");
    // The server or another admin command may take the name or alias while the password is being
    // typed, so both conflicts are handled again here with the same messages as above.
    switch (storage->CreateAccount(account, nullptr)) {
        case CreateResult::kCreated:
            break;
        case CreateResult::kNameTaken:
            return context.Fail("the user " + name + " exists already");
        case CreateResult::kAliasTaken:
            return context.Fail("the alias " + alias + " belongs to another user");
    }
    context.out << "user " << name << " added" << (alias.empty() ? " (no alias yet)" : "") << "\n";
    return kExitOk;
}

// Serves both forms. With --clear exactly two words are wanted, so `alias NAME ALIAS --clear` has
// three and is refused instead of one of the two wishes being ignored.
int Alias(const AdminContext& context, const ArgList& args) {
    bool clear = args.Has("clear");
    if (int status = NeedWords(context, args, clear ? 2 : 3, "alias NAME ALIAS | alias NAME --clear")) {
        return status;
    }
    const std::string& name = args.Positional()[1];
    // Positional()[2] is read only without --clear, when NeedWords has made sure of three words.
    // With --clear the empty string stands for "no alias" and skips the text check below.
    std::string alias = clear ? std::string() : args.Positional()[2];
    if (!clear) {
        if (std::string problem = ReplyTextProblem(alias, kMaxAliasChars); !problem.empty()) {
            return context.Usage("the alias " + problem);
        }
    }
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    auto account = storage->FindAccountByName(name);
    if (!account) return context.Fail("no user " + name);
    // No lookup of the alias comes first, as nothing is asked in between: SetAlias itself reports
    // a conflict. kNotFound covers an account that vanished after FindAccountByName.
    switch (storage->SetAlias(account->id, alias)) {
        case UpdateResult::kUpdated:
            break;
        case UpdateResult::kNotFound:
            return context.Fail("no user " + name);
        case UpdateResult::kAliasTaken:
            return context.Fail("the alias " + alias + " belongs to another user");
    }
    context.out << "user " << account->name << (clear ? " has no alias now" : " is shown as " + alias)
                << "\n";
    return kExitOk;
}

// As in Add, the cost and the account are checked before the password is asked for, so a mistyped
// name fails at once.
int Passwd(const AdminContext& context, const ArgList& args) {
    if (int status = NeedWords(context, args, 2, "passwd NAME")) return status;
    int status = kExitOk;
    auto cost = CostOf(context, args, &status);
    if (!cost) return status;
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    auto account = storage->FindAccountByName(args.Positional()[1]);
    if (!account) return context.Fail("no user " + args.Positional()[1]);
    std::string error;
    auto password = ReadNewPassword(&error);
    if (!password) return context.Fail(error);
    std::string hash = PasswordHasher(*cost).Hash(*password);
    if (hash.empty()) return context.Fail("the password could not be hashed (out of memory?)");
    // The new hash goes in before the sessions are deleted. The other way round, a log-in with the
    // old password between the two calls could open a session that survives the change.
    storage->SetPasswordHash(account->id, hash);
    // Whoever knew the old password is logged out of the web pages.
    storage->DeleteSessionsOfAccount(account->id, "");
    context.out << "user " << account->name << " has a new password\n";
    return kExitOk;
}

// One handler for both directions, since only the flag and the messages differ. Locking leaves
// counted login failures alone; unlocking clears the admin lock and the failed-login lockout
// together, so one command is enough whichever of them held the user.
int Lock(const AdminContext& context, const ArgList& args, bool lock) {
    if (int status = NeedWords(context, args, 2, lock ? "lock NAME" : "unlock NAME")) return status;
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    auto account = storage->FindAccountByName(args.Positional()[1]);
    if (!account) return context.Fail("no user " + args.Positional()[1]);
    storage->SetAdminLocked(account->id, lock);
    if (!lock) {
        // Unlocking also ends a lockout after failed logins: the admin vouches for the user.
        Authenticator::Unlock(*storage, account->name);
    }
    context.out << "user " << account->name << (lock ? " locked" : " unlocked") << "\n";
    return kExitOk;
}

int List(const AdminContext& context, const ArgList& args) {
    if (int status = NeedWords(context, args, 1, "list")) return status;
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    // Read once, so that every row is judged against the same moment however long the list is.
    int64_t now = SystemClock().NowUtc();
    // std::left stays set on the stream, but setw holds for the next item only, which is why the
    // rows below repeat the widths 24, 22 and 32. The two places must change together or the
    // headings drift from their columns.
    context.out << std::left << std::setw(24) << "NAME" << std::setw(22) << "ALIAS" << std::setw(32)
                << "LOCKED"
                << "CREATED\n";
    for (const Account& account : storage->ListAccounts()) {
        std::string locked = "-";
        int64_t until = storage->LockedUntil(Authenticator::LockoutKey(account.name), now);
        // The admin lock wins: an account that is also locked out after failed logins shows "by
        // admin", because that lock does not end with time.
        if (account.adminLocked) {
            locked = "by admin";
        } else if (until > 0) {
            locked = "until " + FormatLocalTimeWithZone(until);
        }
        context.out << std::setw(24) << account.name << std::setw(22)
                    << (account.alias.empty() ? "-" : account.alias) << std::setw(32) << locked
                    << FormatLocalTimeWithZone(account.createdUtc) << "\n";
    }
    return kExitOk;
}

}  // namespace

// The subcommand is words[0] and stays in the words given to Parse, so the handlers count it as
// their first positional word.
int RunUserCommand(const AdminContext& context, const std::vector<std::string>& words) {
    if (words.empty())
        return context.Usage("user needs a subcommand: add, alias, passwd, lock, unlock or list");
    const std::string& sub = words[0];
    ArgList args;
    std::string error;
    // `valued` names the options that carry a value, `flags` those that stand alone. For lock,
    // unlock and list both stay empty. A new option must be entered here as well as read in its
    // handler.
    std::set<std::string> valued, flags;
    if (sub == "add") {
        valued = {"alias", "hash-cost"};
    } else if (sub == "passwd") {
        valued = {"hash-cost"};
    } else if (sub == "alias") {
        flags = {"clear"};
    } else if (sub != "lock" && sub != "unlock" && sub != "list") {
        return context.Usage("unknown user subcommand '" + sub + "'");
    }
    if (!args.Parse(words, valued, flags, &error)) return context.Usage(error);
    try {
        if (sub == "add") return Add(context, args);
        if (sub == "alias") return Alias(context, args);
        if (sub == "passwd") return Passwd(context, args);
        if (sub == "lock") return Lock(context, args, true);
        if (sub == "unlock") return Lock(context, args, false);
        // Only "list" can get this far: the chain above has already refused unknown subcommands.
        return List(context, args);
    } catch (const StorageError& failure) {
        return context.Fail(failure.what());
    }
}
