// ArgList: splitting command words.
#include "server/admin/ArgList.h"

// Splits words in one pass: each is positional, an option with a value, or a flag. Values and
// flags share m_values, a flag with an empty string, so one lookup finds a repeat of either. Parse
// clears earlier results first; after a false return the words read so far remain stored, so
// Positional, Value and Has are meaningful only after true.
bool ArgList::Parse(const std::vector<std::string>& words, const std::set<std::string>& valued,
                    const std::set<std::string>& flags, std::string* error) {
    m_positional.clear();
    m_values.clear();
    bool onlyPositional = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Only a leading -- marks an option, so "-" and "-h" are positional too.
        if (onlyPositional || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            m_positional.push_back(word);
            continue;
        }
        if (word == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = word.substr(2);
        std::optional<std::string> value;
        size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (m_values.count(name)) {
            *error = "--" + name + " is given twice";
            return false;
        }
        if (valued.count(name)) {
            if (!value) {
                if (i + 1 >= words.size()) {
                    *error = "--" + name + " needs a value";
                    return false;
                }
                // The next word is taken whatever it looks like: `--name --x` gives name the value
                // "--x".
                value = words[++i];
            }
            m_values[name] = *value;
        } else if (flags.count(name)) {
            if (value) {
                *error = "--" + name + " takes no value";
                return false;
            }
            m_values[name] = "";
        } else {
            *error = "unknown option --" + name;
            return false;
        }
    }
    return true;
}

std::optional<std::string> ArgList::Value(const std::string& name) const {
    auto found = m_values.find(name);
    if (found == m_values.end()) return std::nullopt;
    return found->second;
}

bool ArgList::Has(const std::string& name) const {
    return m_values.count(name) != 0;
}
