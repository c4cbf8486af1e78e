#pragma once

#include <QStringList>

// `menudesk import --server-setup [--work DIR] [--database URL] [--table NAME]`: on the
// application's PostgreSQL server, installs the trigger that tells every running
// desktop when the table changes, whoever changes it. 0 done, 2 when it could not
// (no server, no table, no rights, a usage error).
int runServerSetup(const QStringList& arguments);

struct MenuText;
namespace host {
class TableStore;
}

// import on a server: the table "MENU" made from the text in one read-write
// transaction, which also tells every desktop (NOTIFY): the old rows stay until it
// commits. A table of the same fields keeps its trigger, rights and indexes and gets
// the new rows; any other is made anew. Throws a Failure with the server's message.
void writeServerMenuTable(host::TableStore& server, const MenuText& text);
