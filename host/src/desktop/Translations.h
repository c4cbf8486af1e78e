#pragma once

#include <QLocale>
#include <QStringList>

namespace host {

// Installs the desktop's own translations for locale (its menus, dialogs and finder;
// never the application's texts, which come from its tables and forms) and Qt's own
// for the standard buttons, where the system has them. Answers the files loaded.
QStringList installTranslations(const QLocale& locale = QLocale());

} // namespace host
