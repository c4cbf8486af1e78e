#include "ServerSetup.h"

#include "Database.h"
#include "store/PostgresStore.h"

#include <QDir>
#include <QTextStream>

int runServerSetup(const QString& workDir, const QString& database, const QString& table)
{
    QTextStream err(stderr);
    QTextStream out(stdout);
    try {
        host::Database tables(QDir(workDir).filePath("tables.db"), database.toStdString());
        host::PostgresStore* server = tables.server();
        if (!server) {
            err << "menudesk: " << workDir << " keeps its tables in tables.db: there is no server to set up"
                << " (give --database or a database.json)\n";
            return 2;
        }
        const bool schema = server->installChangeNotices(table.toStdString());
        out << "Change notices installed for table " << table << " on "
            << QString::fromStdString(server->address().describe()) << "\n";
        if (!schema)
            out << "Changes of its fields and indexes notify only when a superuser runs this.\n";
        return 0;
    } catch (const host::Failure& failure) {
        err << "menudesk: " << QString::fromStdString(failure.message()) << "\n";
        return 2;
    }
}
