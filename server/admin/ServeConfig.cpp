// ServeConfig: reading the lines and merging them under the command line.
#include "server/admin/ServeConfig.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The largest configuration file taken; one of many lines is still far below it.
constexpr std::streamoff kMostConfigBytes = 1 << 20;

// Carriage returns go with the spaces and tabs because Read opens the file in binary mode, so a
// line ending in CRLF still carries its "\r". Text made of nothing but these characters gives "".
std::string Trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// The flag names a command line gives ("--listen x", "--listen=x", "--quiet"), up to "--".
std::set<std::string> GivenFlags(const std::vector<std::string>& words) {
    std::set<std::string> given;
    for (const std::string& word : words) {
        if (word == "--") break;
        if (word.rfind("--", 0) != 0) continue;
        // In "--listen=x" the "=" is at index 8, so 8 - 2 = 6 characters from index 2 give
        // "listen". A word without "=" is taken to its end.
        given.insert(
            word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2));
    }
    return given;
}

}  // namespace

bool ServeConfig::Read(const std::string& path, const std::set<std::string>& valued,
                       const std::set<std::string>& flags, const std::set<std::string>& repeatable,
                       std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read the configuration file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (static_cast<std::streamoff>(text.str().size()) > kMostConfigBytes) {
        *error = "the configuration file " + path + " is too large to be one";
        return false;
    }
    // An empty file arrives here as empty text and succeeds with no settings.
    return Parse(text.str(), path, valued, flags, repeatable, error);
}

bool ServeConfig::Parse(const std::string& text, const std::string& path, const std::set<std::string>& valued,
                        const std::set<std::string>& flags, const std::set<std::string>& repeatable,
                        std::string* error) {
    m_entries.clear();
    m_path = path;
    m_flags = flags;
    std::istringstream lines(text);
    std::string raw;
    std::set<std::string> seen;
    // The number also goes up on skipped lines, so it is the line's real place in the file.
    for (int number = 1; std::getline(lines, raw); ++number) {
        auto bad = [&](const std::string& why) {
            *error = path + ": line " + std::to_string(number) + ": " + why;
            return false;
        };
        std::string line = Trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        // Only the first "=" splits the line: "key = a=b" gives the value "a=b". A "#" further
        // along the line is part of the value, not a comment.
        size_t equals = line.find('=');
        if (equals == std::string::npos) return bad("expected \"key = value\"");
        std::string key = Trimmed(line.substr(0, equals));
        std::string value = Trimmed(line.substr(equals + 1));
        if (key.rfind("--", 0) == 0) key = key.substr(2);
        if (key.empty()) return bad("a setting needs a name before \"=\"");
        // The quotes come off after trimming, so spaces inside them survive. The size check keeps
        // a single quote character from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        bool isFlag = flags.count(key) != 0;
        if (!isFlag && !valued.count(key) && !repeatable.count(key))
            return bad("unknown setting \"" + key + "\"");
        // A repeatable key is never put in `seen`, so each of its lines becomes an entry of its
        // own.
        if (!repeatable.count(key) && !seen.insert(key).second) return bad("\"" + key + "\" is set twice");
        if (isFlag) {
            // The spellings are reduced to "yes" and "no" here because MergedWith compares with
            // "yes" alone.
            if (value == "yes" || value == "true" || value == "on" || value == "1") {
                value = "yes";
            } else if (value == "no" || value == "false" || value == "off" || value == "0") {
                value = "no";
            } else {
                return bad("\"" + key + "\" takes yes or no");
            }
        } else if (value.empty()) {
            return bad("\"" + key + "\" needs a value");
        }
        m_entries.push_back({key, value, number});
    }
    return true;
}

// Must run before Located, which searches the m_merged list filled here.
std::vector<std::string> ServeConfig::MergedWith(const std::vector<std::string>& words) {
    std::set<std::string> given = GivenFlags(words);
    std::vector<std::string> merged;
    m_merged.clear();
    for (const ServeConfigEntry& entry : m_entries) {
        if (entry.key == "db" || given.count(entry.key)) continue;
        m_merged.push_back(entry);
        if (m_flags.count(entry.key)) {
            // A flag set to "no" adds no word at all; it is the same as leaving the flag out.
            if (entry.value == "yes") merged.push_back("--" + entry.key);
            continue;
        }
        merged.push_back("--" + entry.key);
        merged.push_back(entry.value);
    }
    // The command line goes last, so a "--" in it comes after the file's settings and cannot cut
    // them off.
    merged.insert(merged.end(), words.begin(), words.end());
    return merged;
}

// Searches the merged entries rather than all of them: a flag typed on the command line is not
// among them, so a message about it comes back unchanged.
std::string ServeConfig::Located(const std::string& message) const {
    for (const ServeConfigEntry& entry : m_merged) {
        std::string flag = "--" + entry.key;
        size_t at = message.find(flag);
        // The flag's whole name: "--db-pool" is not "--db".
        if (at != std::string::npos &&
            (at + flag.size() == message.size() || message[at + flag.size()] == ' ' ||
             message[at + flag.size()] == '=')) {
            return m_path + ": line " + std::to_string(entry.line) + ": " + message;
        }
    }
    return message;
}

// Parse refuses empty values, so an empty result means that the key is not set.
std::string ServeConfig::Value(const std::string& key) const {
    for (const ServeConfigEntry& entry : m_entries) {
        if (entry.key == key) return entry.value;
    }
    return "";
}
