// ReplaySqlLink: the few things SqlReplayStore asks of a database engine.
//
// Statements are written once with "?" placeholders (the PostgreSQL link numbers them); every
// value is bound, and every column comes back as text (an integer as its decimal digits, SQL
// NULL as ""). The statements inside InTransaction run on its transaction's connection; a
// link is safe to use from several threads at once (each engine's link says how).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// One bound value: a number or a text.
class SqlParam {
public:
    SqlParam(int64_t value) : m_number(value), m_isText(false) {}
    SqlParam(std::string_view text) : m_text(text) {}
    SqlParam(const std::string& text) : m_text(text) {}
    SqlParam(const char* text) : m_text(text) {}
    bool IsText() const { return m_isText; }
    int64_t Number() const { return m_number; }
    const std::string& Text() const { return m_text; }

private:
    int64_t m_number = 0;
    std::string m_text;
    bool m_isText = true;
};

using SqlRow = std::vector<std::string>;

class ReplaySqlLink {
public:
    virtual ~ReplaySqlLink() = default;
    // True on PostgreSQL: the queue's claim may skip rows other transactions hold locked.
    virtual bool SkipsLocked() const = 0;
    // Runs `body` in one write transaction, committed when it returns and rolled back when it
    // throws. The engine may run it again after a conflict: body must be safe to repeat.
    virtual void InTransaction(const std::function<void()>& body) = 0;
    // Runs one statement (in the running transaction, if any) and gives its rows.
    virtual std::vector<SqlRow> Run(const char* sql, std::initializer_list<SqlParam> params = {}) = 0;
};
