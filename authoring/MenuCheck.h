#pragma once

#include "MenuRules.h"

#include <optional>
#include <string>
#include <vector>

namespace host {
class Host;
}

// `menudesk check`: what in a menu table gives some user a box, an item that cannot
// run, or a row that never shows. It decides with the builder's own rules (menu/
// MenuRules.h), one build of every code string that shows a set of rows of its own,
// and asks the host what it has.
struct Finding {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Warning;
    std::optional<menu::RowKey> row; // none: the table itself
    std::string message;
    std::string fix;
};

struct CheckReport {
    std::string tableName;
    std::vector<std::string> codes; // the code strings built
    // What the code strings cover: every set of codes that can show together, or
    // (with more such sets than kMaxCodeSets) each code with each other one, or (with
    // more pairs than that) each code alone.
    enum class Coverage { EverySet, Pairs, Singles };
    Coverage coverage = Coverage::EverySet;
    std::vector<Finding> findings;  // table findings first, then rows in index order
    int count(Finding::Severity severity) const;
};

// Checks the table "MENU" of the host's database. Raises a host::Failure when there
// is no table to check (no database, no such table).
CheckReport checkMenuTable(host::Host& host);

// One code string for every set of the codes that a code string can show together:
// a string shows a code when the code occurs in it, so a set can show when every
// code within one of its codes is in it too ("ACA" shows A, C, AC and CA). Each
// string is the set's largest codes run together, or, where that would show another
// code, separated by blanks. The empty string first, then by the number of codes.
inline constexpr int kMaxCodeSets = 1024;
std::vector<std::string> coveringCodeStrings(const std::vector<std::string>& securityCodes,
                                             CheckReport::Coverage* coverage = nullptr);

// Every combination of the letters the codes use, in alphabetical order, the empty
// string first, then each code as written where it is none of those. With more than
// kMaxCodeLetters letters, the empty string, each code and all letters together.
inline constexpr int kMaxCodeLetters = 10;
std::vector<std::string> defaultCodeStrings(const std::vector<std::string>& securityCodes);
