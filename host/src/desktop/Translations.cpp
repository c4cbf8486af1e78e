#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace host {

QStringList installTranslations(const QLocale& locale)
{
    QStringList loaded;
    // The desktop's own texts are resources of the program, so that an installed
    // menudesk needs no folder of its own for them; Qt's come from its own folder.
    const auto install = [&](const QString& name, const QString& folder) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, name, "_", folder)) {
            QCoreApplication::installTranslator(translator);
            loaded << translator->filePath();
        } else {
            delete translator;
        }
    };
    install("menudesk", ":/menudesk/i18n");
    install("qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return loaded;
}

} // namespace host
