// CommandLine: parsing and checking the desktop program's options.
#include "shell/CommandLine.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "shell/WholeNumber.h"

namespace {

// --export-replay TABLE RANK FILE: three values, never joined with '='.
bool ParseExportReplay(int argc, char** argv, int* i, bool joined, ExportReplayOptions* out,
                       std::string* error) {
    const std::string usage = "option '--export-replay' wants TABLE RANK FILE";
    // Checks that all three values exist before argv is read past the option. With the option at
    // index 1, FILE sits at index 4, so argc must be at least 5.
    if (joined || *i + 3 >= argc) {
        *error = usage;
        return false;
    }
    const std::string table = argv[*i + 1], rank = argv[*i + 2];
    int32_t tableId = 0, rankNumber = 0;
    // TABLE may be 0 but not negative, which keeps a parsed table apart from the default of -1.
    // RANK runs from 1 to 1000. The message quotes both values, whichever of them failed.
    if (!ReadWholeNumber(table, 0, INT32_MAX, &tableId) || !ReadWholeNumber(rank, 1, 1000, &rankNumber)) {
        *error = usage + " (TABLE the tournament id, 0 for the local table; RANK from 1), not '" +
                 QuoteForLog(table) + " " + QuoteForLog(rank) + "'";
        return false;
    }
    // RunProgram takes a table of 0 or more as the sign that an export was asked for. From here on
    // *out is changed, even if the path check below still fails, so its contents count only when
    // true is returned.
    out->table = tableId;
    out->rank = rankNumber;
    out->path = argv[*i + 3];
    // The count check lets an empty argument ("") through as FILE, so it is refused here.
    if (out->path.empty()) {
        *error = usage;
        return false;
    }
    *i += 3;
    // *i now rests on FILE, and the caller's ++i moves past it: an option at index 1 leaves *i at
    // 4, and parsing goes on at 5.
    return true;
}

}  // namespace

// Works from left to right and stops at the first bad argument, leaving in *out whatever was read
// before it. Each argument is split into name and value, then matched by exact name; `take` and
// `flag` store the result and write *error when they fail. An option with one value may be
// repeated, and the last one wins.
bool ParseCommandLine(int argc, char** argv, CommandLine* out, std::string* error) {
    *out = CommandLine{};
    // The index also moves inside the loop: `take` and ParseExportReplay advance it over the
    // values they use up.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool joined = false;
        // Only arguments that begin with "--" are split, so a join link keeps the '=' in its
        // query.
        if (arg.rfind("--", 0) == 0) {
            // Cuts at the first '=', so a value may contain more of them: "--script=a=b" gives the
            // name "--script" and the value "a=b".
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                joined = true;
            }
        }
        // Takes the option's value: joined with '=', or the next argument.
        auto take = [&](std::string* target) {
            // The next argument is taken whatever it looks like: "--script --headless" reads a
            // script named "--headless" and sets no flag.
            if (!joined) {
                if (i + 1 >= argc) {
                    *error = "option '" + QuoteForLog(arg) + "' needs a value";
                    return false;
                }
                value = argv[++i];
            }
            // Catches both "--script=" and a separate empty argument. RunProgram relies on this,
            // since it reads an empty string as "option not given".
            if (value.empty()) {
                *error = "option '" + QuoteForLog(arg) + "' needs a value";
                return false;
            }
            *target = value;
            return true;
        };
        auto flag = [&](bool* target) {
            // "--headless=0" is an error, so that it can't pass for switching the option off.
            if (joined) {
                *error = "option '" + QuoteForLog(arg) + "' takes no value";
                return false;
            }
            *target = true;
            return true;
        };

        bool ok = true;
        if (arg == "--headless") {
            ok = flag(&out->headless);
        } else if (arg == "--virtual-clock") {
            ok = flag(&out->virtualClock);
        } else if (arg == "--fullscreen") {
            ok = flag(&out->fullscreen);
        } else if (arg == "--dump-registry") {
            ok = flag(&out->dumpRegistry);
        } else if (arg == "--help" || arg == "-h") {
            ok = flag(&out->help);
        } else if (arg == "--version") {
            ok = flag(&out->version);
        } else if (arg == "--script") {
            ok = take(&out->scriptPath);
        } else if (arg == "--registry") {
            ok = take(&out->registryPath);
        } else if (arg == "--sound-log") {
            ok = take(&out->soundLogPath);
        } else if (arg == "--server") {
            ok = take(&out->server);
        } else if (arg == "--verify-replay") {
            ok = take(&out->verifyReplayPath);
        } else if (arg == "--replay") {
            ok = take(&out->watchReplayPath);
        } else if (arg == "--export-replay") {
            ok = ParseExportReplay(argc, argv, &i, joined, &out->exportReplay, error);
        } else if (arg == "--scale") {
            std::string text;
            int32_t scale = 0;
            ok = take(&text);
            // Testing `ok` first keeps the "needs a value" message from being replaced by this
            // one. As 0 is out of range, a scale of 0 in the result means that none was given.
            if (ok && !ReadWholeNumber(text, 1, 16, &scale)) {
                *error =
                    "option '--scale' wants a whole number from 1 to 16, not '" + QuoteForLog(text) + "'";
                ok = false;
            }
            out->scale = scale;
        } else if (arg.rfind("quellorbit:", 0) == 0 && out->joinLink.empty()) {
            // Just the prefix has been matched so far. A second link finds joinLink filled and
            // ends in the unknown-option error below.
            out->joinLink = arg;
        } else {
            *error = "unknown option '" + QuoteForLog(argv[i]) + "'";
            // The message uses argv[i] because `arg` has lost any '=' part: "--foo=3" is quoted
            // whole.
            ok = false;
        }
        // Later arguments are not looked at, so "--foo --help" reports the unknown option and
        // prints no help.
        if (!ok) return false;
    }
    return true;
}

// The text is written by hand, apart from the parser: a new option needs a branch in
// ParseCommandLine and an entry here, and a limit such as 1 to 16 for --scale has to be changed in
// both.
std::string UsageText() {
    return "Usage: quellorbit [OPTION]... [JOIN-LINK]\n"
           "Quellorbit, a ball puzzle game in a 240 x 320 window.\n"
           "\n"
           "  --headless            no window and no audio device (frames are still drawn)\n"
           "  --virtual-clock       time moves only with the frame loop: the same script gives\n"
           "                        the same frames every run (starts 2026-01-01 12:00:00, or\n"
           "                        QUELLORBIT_TIME=\"YYYY-MM-DD HH:MM:SS\")\n"
           "  --script FILE         play scripted input: lines '<tick> down|up|move|tap X Y',\n"
           "                        '<tick> key VK', '<tick> char CODE', '<tick> shot FILE.png',\n"
           "                        '<tick> close' (ticks in ms since start, logical pixels)\n"
           "  --scale N             window scale, a whole number from 1 to 16 (lowered, with a\n"
           "                        message, when the window would not fit the screen)\n"
           "  --fullscreen          start in desktop fullscreen (F11 or Alt+Enter toggle it)\n"
           "  --registry PATH       the settings and scores file\n"
           "                        (default $XDG_DATA_HOME/quellorbit/registry.sqlite3)\n"
           "  --dump-registry       print every stored setting and score, then end\n"
           "  --sound-log FILE      write a line for every sound operation\n"
           "  --server [https://]HOST[:PORT]\n"
           "                        the tournament server for this run (also QUELLORBIT_SERVER;\n"
           "                        otherwise the one chosen in the game, else localhost:8080)\n"
           "  quellorbit://join?server=[https://]HOST[:PORT]\n"
           "                        a club's join link: opens the tournament screen with that\n"
           "                        server (in the copy already running, if there is one)\n"
           "  --replay FILE         watch a replay in the window\n"
           "  --verify-replay FILE  play a replay headless and print its result as JSON\n"
           "  --export-replay TABLE RANK FILE\n"
           "                        write the replay of a stored game (TABLE the tournament\n"
           "                        id, 0 for the local table; RANK from 1), then end\n"
           "  -h, --help            this text\n"
           "  --version             the version\n"
           "\n"
           "Environment: QUELLORBIT_SERVER=[https://]HOST[:PORT], QUELLORBIT_TIME (above),\n"
           "QUELLORBIT_CA_FILE=PEM (the certificates an https server is checked against instead\n"
           "of the system's; for tests and private set-ups), and\n"
           "QUELLORBIT_PRESENTER=surface|renderer|auto: how the window shows the picture (auto:\n"
           "the renderer where GL is hardware accelerated, the window surface otherwise).\n"
           "\n"
           "Exit status: 0 on success, 2 for a bad command line or script, 1 or more when the\n"
           "game could not start.\n";
}
