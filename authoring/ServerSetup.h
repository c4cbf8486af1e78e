#pragma once

#include <string>

struct MenuText;
namespace host {
class TableStore;
}

// import on a server: the table "MENU" made from the text in one read-write
// transaction, which also tells every desktop (NOTIFY): the old rows stay until it
// commits. A table that exists stays the same table, with its owner, rights, trigger
// and indexes: its rows are replaced, fields the text lacks are dropped and fields it
// adds are added (of the type the text gives), and a number field that keeps text
// becomes a number field. A second import waits for the first and replaces its rows
// whole. guard: statements run once the existing table is locked, before anything
// changes (they may raise to call the write off). Throws a Failure with the server's
// message.
void writeServerMenuTable(host::TableStore& server, const MenuText& text, const std::string& guard = {});
