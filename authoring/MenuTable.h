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

// A table read to be edited, with what tells at save whether another writer changed
// it since: the rows themselves, and on a server the server's digest of them.
struct EditedTable {
    MenuText table;
    std::string digest;
};
EditedTable readMenuTableToEdit(host::Database& tables);

// Writes the whole table in one transaction, after making sure that it still holds
// what was read (unless overwrite): Changed, with nothing written, when it does not.
// On a server only the table's owner may save: others get the server's refusal. The
// write tells running desktops as any writer does. Throws a host::Failure.
enum class SaveOutcome { Saved, Changed };
SaveOutcome saveMenuTable(host::Database& tables, const EditedTable& read, const MenuText& table, bool overwrite);

// The folder's tables.db made anew with the table "MENU" from text, its other tables
// kept. The new database is written beside the old one (beside the file that
// tables.db links to, when it is a link) under a name of its own, and renamed over it
// in one step; the old one stays as tables.db.bak. One import at a time writes a
// folder: another fails at once. Answers the file written; throws std::runtime_error
// saying what could not be done.
QString writeFolderMenuTable(const QString& folder, const MenuText& text);
