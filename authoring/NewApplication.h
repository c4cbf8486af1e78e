#pragma once

#include <QString>

// `menudesk new DIR` and the designer's File › New Application: a folder that runs as
// it is: tables.db with the table "MENU" and a first popup, LAUNCHER.form whose
// script builds the bar, a starter library script and a short README. The folder may
// exist if it is empty; nothing is written into a folder that holds files. Answers
// what went wrong, empty when it was made.
QString makeApplication(const QString& folder);
