/*
 * Turns an exported menu text into a throwaway SQLite database, so that code which reads a menu
 * table can work on a plain file. Loading has two kinds of failure: an unreadable file or an
 * unusable temporary folder is reported at once and gives nullptr, while faulty text gives an
 * object whose error is set. A caller therefore has to look at both. The parsed text stays in the
 * object, and lines() uses it to lead from a table row back to its line in the file.
 */
#include "TableFile.h"

#include "CommandLine.h"
#include "HeadlessHost.h"
#include "host/Text.h"

#include <QFile>

std::unique_ptr<TableFile> TableFile::load(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        cli::fail("cannot read " + path + ": " + in.errorString());
        return nullptr;
    }
    const QByteArray bytes = in.readAll();
    auto file = std::unique_ptr<TableFile>(new TableFile);
    if (!file->m_dir.isValid()) {
        cli::fail("cannot make a temporary folder");
        return nullptr;
    }
    try {
        file->text = readMenuText(bytes.toStdString());
        sqlite3* db = nullptr;
        if (sqlite3_open(file->databasePath().toUtf8().constData(), &db) != SQLITE_OK) {
            sqlite3_close(db);
            cli::fail("cannot make a database in " + file->m_dir.path());
            return nullptr;
        }
        // The handle is a raw pointer, so it is closed here before the exception goes on to the
        // handlers that record it as the file's error.
        try {
            writeMenuTable(db, file->text);
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_close(db);
    } catch (const MenuTextError& error) {
        file->error = path + ":" + QString::number(error.line) + ": error: " + QString::fromStdString(error.what());
    } catch (const std::runtime_error& error) {
        file->error = path + ":2: error: " + QString::fromStdString(error.what());
    }
    return file;
}

std::map<std::pair<std::string, std::string>, int> TableFile::lines() const
{
    int parent = -1, item = -1;
    for (std::size_t i = 0; i < text.fields.size(); ++i) {
        if (host::equalsIgnoreCase(text.fields[i], "Parent"))
            parent = int(i);
        if (host::equalsIgnoreCase(text.fields[i], "Item"))
            item = int(i);
    }
    std::map<std::pair<std::string, std::string>, int> lines;
    if (parent < 0 || item < 0)
        return lines;
    for (const MenuText::Row& row : text.rows) {
        // The table reads values without trailing blanks.
        std::string p = row.values[std::size_t(parent)], i = row.values[std::size_t(item)];
        // For "File  " the last non-blank is at 3 and the erase starts at 4. For an all-blank
        // value npos + 1 wraps to 0 and the value becomes empty.
        p.erase(p.find_last_not_of(' ') + 1);
        i.erase(i.find_last_not_of(' ') + 1);
        // emplace leaves an existing key alone, so of two rows with the same Parent and Item the
        // first one's line is kept.
        lines.emplace(std::make_pair(p, i), row.line);
    }
    return lines;
}
