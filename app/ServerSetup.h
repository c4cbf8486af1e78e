#pragma once

#include <QStringList>

// `menudesk import --server-setup [--work DIR] [--database URL] [--table NAME]`: on the
// application's PostgreSQL server, installs the trigger that tells every running
// desktop when the table changes, whoever changes it. 0 done, 2 when it could not
// (no server, no table, no rights, a usage error).
int runServerSetup(const QStringList& arguments);
