// menudesk import FILE [--work DIR]: the menu table made anew from a file of export,
// after check finds no error in it. The new database is written beside the old one
// and renamed over it in one step; the old one stays as tables.db.bak.
#include "Commands.h"
#include "CommandLine.h"
#include "HeadlessHost.h"
#include "MenuCheck.h"
#include "Database.h"
#include "ServerSetup.h"
#include "TableStore.h"
#include "TableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <filesystem>

namespace {

// The old database copied whole (its other tables kept) with the new table "MENU",
// at path. Throws std::runtime_error.
void writeDatabase(const QString& old, const QString& path, const MenuText& text)
{
    QFile::remove(path);
    if (QFileInfo(old).isFile()) {
        sqlite3* source = nullptr;
        if (sqlite3_open_v2(old.toUtf8().constData(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(source);
            sqlite3_close(source);
            throw std::runtime_error(message);
        }
        sqlite3_stmt* vacuum = nullptr;
        sqlite3_prepare_v2(source, "VACUUM INTO ?1", -1, &vacuum, nullptr);
        const QByteArray target = path.toUtf8();
        sqlite3_bind_text(vacuum, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
        const int rc = vacuum ? sqlite3_step(vacuum) : SQLITE_ERROR;
        const std::string message = sqlite3_errmsg(source);
        sqlite3_finalize(vacuum);
        sqlite3_close(source);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(old.toStdString() + ": " + message);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    try {
        writeMenuTable(db, text);
    } catch (...) {
        sqlite3_close(db);
        QFile::remove(path);
        throw;
    }
    if (sqlite3_close(db) != SQLITE_OK)
        throw std::runtime_error("cannot close " + path.toStdString());
}

} // namespace

int runImportCommand(const QStringList& arguments)
{
    if (arguments.contains("--server-setup"))
        return runServerSetup(arguments);
    cli::Parser parser("menudesk import", "Makes the table MENU from a file, after check finds no error in it.\n"
                                          "Status 0 when imported, 1 when the file has errors, 2 when it could not run.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    parser.addOptions({ work, database });
    parser.addPositionalArgument("FILE", "A file written by menudesk export (menu text or CSV).", "FILE");
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return parser.usageError("takes one FILE");
    const QString file = parser.positionalArguments().front();
    const QString folder = parser.value(work);
    if (!QDir(folder).exists()) {
        cli::fail("no such folder: " + folder);
        return 2;
    }
    auto table = TableFile::load(file);
    if (!table)
        return 2;
    if (!table->error.isEmpty()) {
        QTextStream(stdout) << table->error << "\nnothing imported\n";
        return 1;
    }
    {
        auto headless = HeadlessHost::start(folder, table->databasePath());
        if (!headless)
            return 2;
        CheckReport report;
        try {
            report = checkMenuTable(headless->host());
        } catch (const host::Failure& failure) {
            cli::fail(QString::fromStdString(failure.message()));
            return 2;
        }
        if (report.count(Finding::Severity::Error) > 0) {
            printCheckReport(report, file, table->lines(), false);
            QTextStream(stdout) << "nothing imported\n";
            return 1;
        }
    }

    const QDir dir(folder);
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    try {
        host::Database tables(dir.filePath("tables.db"), parser.value(database).toStdString());
        if (host::TableStore* server = tables.server()) {
            writeServerMenuTable(*server, table->text);
            QTextStream(stdout) << "imported " << table->text.rows.size() << " rows into "
                                << QString::fromStdString(server->describe()) << "\n";
            return 0;
        }
    } catch (const host::Failure& failure) {
        return cli::fail(QString::fromStdString(failure.message()));
    }
    const QString current = dir.filePath("tables.db");
    const QString fresh = dir.filePath("tables.db.new");
    const QString backup = dir.filePath("tables.db.bak");
    try {
        writeDatabase(current, fresh, table->text);
    } catch (const std::exception& error) {
        QFile::remove(fresh);
        cli::fail("cannot write " + fresh + ": " + QString::fromStdString(error.what()));
        return 2;
    }
    if (QFileInfo(current).isFile()) {
        // The old database stays where it is until the rename replaces it, and keeps
        // a second name as the backup.
        std::error_code error;
        const std::filesystem::path from = QFile::encodeName(current).toStdString();
        const std::filesystem::path to = QFile::encodeName(backup).toStdString();
        std::filesystem::remove(to, error);
        std::filesystem::create_hard_link(from, to, error);
        if (error)
            std::filesystem::copy_file(from, to, error);
        if (error) {
            QFile::remove(fresh);
            cli::fail("cannot keep " + current + " as " + backup);
            return 2;
        }
    }
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(current).constData()) != 0) {
        QFile::remove(fresh);
        cli::fail("cannot move " + fresh + " to " + current);
        return 2;
    }
    QTextStream(stdout) << "imported " << table->text.rows.size() << " rows into " << current << "\n";
    return 0;
}
