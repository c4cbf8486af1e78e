#pragma once

#include "MenuText.h"

#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>

// A file of `menudesk export` made into a database of its own, in a temporary
// folder, as import would make the table: what check and import read.
class TableFile {
public:
    // nullptr, with one line on standard error, when the file cannot be read.
    // A file that is no menu table loads with `error` saying where and why.
    static std::unique_ptr<TableFile> load(const QString& path);

    QString databasePath() const { return m_dir.filePath("tables.db"); }
    // Each row's line in the file, by its Parent and Item.
    std::map<std::pair<std::string, std::string>, int> lines() const;

    MenuText text;
    QString error; // "FILE:LINE: error: ..."

private:
    QTemporaryDir m_dir;
};
