#include "ReportWindow.h"

#include "ApplicationFile.h"
#include "Database.h"
#include "TableStore.h"

#include "host/Text.h"

#include <QScrollBar>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>

namespace host {

namespace {

QString shownCell(const char* text, qsizetype bytes)
{
    // No more characters than bytes: most texts need no count.
    if (bytes <= qsizetype(ReportCellShown))
        return QString::fromUtf8(text, bytes);
    return QString::fromStdString(elidedText(std::string_view(text, std::size_t(bytes)), ReportCellShown));
}

// A cell as a cursor reads the field.
QString cellText(sqlite3_stmt* stmt, int column)
{
    // One call into the statement (it takes the connection's mutex), the rest on the
    // value; a blank field needs no text at all.
    sqlite3_value* value = sqlite3_column_value(stmt, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_FLOAT: {
        // A number as a cursor reads it.
        NumberBuffer buffer;
        const std::string_view text = numberText(sqlite3_value_double(value), buffer);
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    }
    default: {
        // One conversion from the text SQLite holds, whose length it knows.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return text ? shownCell(text, sqlite3_value_bytes(value)) : QString();
    }
    }
}

} // namespace

ReportDesign readReportDesign(const QString& path)
{
    const auto malformed = [&](const std::string& what) {
        return Failure(ErrorCode::ReportFileMalformed, "Report file " + path.toStdString() + " is malformed: " + what + ".");
    };
    const QByteArray content
        = readApplicationFile(path, { "Report file", ErrorCode::ReportFileUnreadable, ErrorCode::ReportFileTooLarge });
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw malformed("not a JSON object");
    const QJsonObject json = document.object();
    if (!json.value("title").isString() || !json.value("table").isString())
        throw malformed("it needs a text \"title\" and a text \"table\"");
    ReportDesign design { json.value("title").toString().toStdString(), json.value("table").toString().toStdString(), {} };
    const QJsonValue fields = json.value("fields");
    if (!fields.isUndefined()) {
        if (!fields.isArray())
            throw malformed("\"fields\" is not a list");
        for (const QJsonValue& field : fields.toArray()) {
            if (!field.isString())
                throw malformed("\"fields\" holds something other than a field name");
            design.fields.push_back(field.toString().toStdString());
        }
    }
    return design;
}

ReportWindow::ReportWindow(const ReportDesign& design, Database& database)
{
    const auto table = database.table(design.table);
    std::vector<int> columns;
    if (design.fields.empty()) {
        for (std::size_t i = 0; i < table->columns.size(); ++i)
            columns.push_back(int(i));
    }
    for (const std::string& field : design.fields) {
        const int column = table->column(field);
        if (column < 0)
            throw Failure(ErrorCode::FieldNotFound, "Table \"" + table->name + "\" has no field \"" + field + "\".");
        columns.push_back(column);
    }

    QStringList headers;
    for (int column : columns)
        headers << QString::fromStdString(table->columns[std::size_t(column)]);
    setColumnCount(int(columns.size()));
    setHorizontalHeaderLabels(headers);
    const auto addCell = [this](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        setItem(row, column, item);
    };
    if (TableStore* server = database.server()) {
        server->readRows(
            *table, columns, [this](int rows) { setRowCount(rows); },
            [&](int row, int column, std::string_view text) {
                addCell(row, column, shownCell(text.data(), qsizetype(text.size())));
            });
    } else {
        std::string sql;
        for (int column : columns)
            sql += (sql.empty() ? "SELECT " : ", ") + quoteIdentifier(table->columns[std::size_t(column)]);
        sql += " FROM " + quoteIdentifier(table->name);
        std::string order;
        for (int column : table->key)
            order += (order.empty() ? " ORDER BY " : ", ") + quoteIdentifier(table->columns[std::size_t(column)]);
        // A table without a key lists its records in the order they are stored.
        sql += order.empty() ? " ORDER BY rowid" : order;
        // Counted first, so that the table is sized once: a row inserted at a time makes
        // the view and its header catch up with every row. The count stays open while
        // the rows are read, so both see the same state of the file.
        const std::string countSql = "SELECT count(*) FROM " + quoteIdentifier(table->name);
        sqlite3_stmt* count = nullptr;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(database.handle(), countSql.c_str(), -1, &count, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(database.handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(count);
            database.sqlFailure("Reading table \"" + table->name + "\" failed");
        }
        const int rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : 0;
        setRowCount(rows);
        int row = 0;
        while (row < rows && sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < int(columns.size()); ++c)
                addCell(row, c, cellText(stmt, c));
            ++row;
        }
        sqlite3_finalize(stmt);
        sqlite3_finalize(count);
        setRowCount(row);
    }
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setStretchLastSection(true);
    resizeColumnsToContents();
}

QSize ReportWindow::sizeHint() const
{
    // Every column and up to a dozen rows, scroll bars included: the window that
    // shows it is bounded by the desktop's area.
    const int frame = 2 * frameWidth();
    int columns = 0;
    for (int c = 0; c < columnCount(); ++c)
        columns += std::max({ columnWidth(c), sizeHintForColumn(c), horizontalHeader()->sectionSizeHint(c) });
    const int width = verticalHeader()->sizeHint().width() + columns + frame + verticalScrollBar()->sizeHint().width();
    const int rows = std::min(rowCount(), 12);
    const int height = horizontalHeader()->sizeHint().height() + rows * verticalHeader()->defaultSectionSize() + frame
        + horizontalScrollBar()->sizeHint().height();
    return { width, height };
}

} // namespace host
