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
// MenuRules.h), one build of every code string, and asks the host what it has.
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
    std::vector<Finding> findings;  // table findings first, then rows in index order
    int count(Finding::Severity severity) const;
};

// Checks the table "MENU" of the host's database. Raises a host::Failure when there
// is no table to check (no database, no such table).
CheckReport checkMenuTable(host::Host& host);

// Every combination of the letters the codes use, in alphabetical order, the empty
// string first, then each code as written where it is none of those. With more than
// kMaxCodeLetters letters, the empty string, each code and all letters together.
inline constexpr int kMaxCodeLetters = 10;
std::vector<std::string> defaultCodeStrings(const std::vector<std::string>& securityCodes);
