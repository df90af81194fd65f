// ServeConfig: the configuration file of `serve` (/etc/quellorbit-server/server.conf, or
// --config FILE): one setting a line, "key = value", where a key is a serve flag without its
// "--" (and "db" for --db). Blank lines and lines starting with "#" are skipped; a value may
// be put in double quotes. A flag without a value (quiet, https, ...) takes yes/no (true/false,
// on/off, 1/0); trusted-proxy may be given on several lines. Flags on the command line win over
// the file: a flag given there drops the file's lines of that key.
#pragma once

#include <set>
#include <string>
#include <vector>

struct ServeConfigEntry {
    std::string key;
    std::string value;
    int line = 0;
};

class ServeConfig {
public:
    // The file's settings; false and *error ("FILE: line N: ...") for an unreadable file or a
    // bad line. `valued`, `flags` and `repeatable` are the keys serve knows.
    bool Read(const std::string& path, const std::set<std::string>& valued,
              const std::set<std::string>& flags, const std::set<std::string>& repeatable,
              std::string* error);
    // The same from text (`path` only names it in messages).
    bool Parse(const std::string& text, const std::string& path, const std::set<std::string>& valued,
               const std::set<std::string>& flags, const std::set<std::string>& repeatable,
               std::string* error);

    // The file's settings as command-line words ("--key", "value"), leaving out every key the
    // command line `words` gives itself and the key "db"; they go before `words`.
    std::vector<std::string> MergedWith(const std::vector<std::string>& words);
    // `message` (about a flag's value) with the file and line in front when the flag it names
    // came from the file: "FILE: line N: --threads must be ...".
    std::string Located(const std::string& message) const;
    // The value of a key, or empty ("db" is taken this way).
    std::string Value(const std::string& key) const;

private:
    std::string m_path;
    std::vector<ServeConfigEntry> m_entries;
    std::vector<ServeConfigEntry> m_merged;  // the entries MergedWith gave the command line
    std::set<std::string> m_flags;
};
