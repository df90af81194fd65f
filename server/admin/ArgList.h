// ArgList: the words of one admin command, split into positional words and --options.
//
// "--name value" and "--name=value" both give an option a value; options that take none are
// flags. Every option must be one the command declares; anything else is a usage error, which
// the admin commands report with exit status 2.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ArgList {
public:
    // Splits `words`; valued and flag options are the names (without "--") the command knows.
    // False and *error for an unknown option, a missing value or an option given twice.
    bool Parse(const std::vector<std::string>& words, const std::set<std::string>& valued,
               const std::set<std::string>& flags, std::string* error);

    const std::vector<std::string>& Positional() const { return m_positional; }
    std::optional<std::string> Value(const std::string& name) const;
    bool Has(const std::string& name) const;

private:
    std::vector<std::string> m_positional;
    std::map<std::string, std::string> m_values;
};
