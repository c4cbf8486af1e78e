#pragma once

#include <QString>

// `menudesk import --server-setup`: on the application's PostgreSQL server, installs
// the trigger that tells every running desktop when the table changes, whoever
// changes it. 0 done, 2 when it could not (no server, no table, no rights).
int runServerSetup(const QString& workDir, const QString& database, const QString& table);
