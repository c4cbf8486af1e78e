#pragma once

#include "MenuText.h"

#include <QString>

namespace host {
class Database;
}

// The table "MENU" as it is stored, read and written whole.

// Every row as it is stored, not as a cursor reads it: blanks (NULL) apart from empty
// texts, trailing blanks kept, the menu table's own fields first, rows in key order;
// what export writes and import makes the same table of. Throws a host::Failure.
MenuText readMenuTable(host::Database& tables);

// The folder's tables.db made anew with the table "MENU" from text, its other tables
// kept. The new database is written beside the old one (beside the file that
// tables.db links to, when it is a link) under a name of its own, and renamed over it
// in one step; the old one stays as tables.db.bak. One import at a time writes a
// folder: another fails at once. Answers the file written; throws std::runtime_error
// saying what could not be done.
QString writeFolderMenuTable(const QString& folder, const MenuText& text);
