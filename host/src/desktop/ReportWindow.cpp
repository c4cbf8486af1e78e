/*
 * Reads a report's design from a JSON file and shows the named table's fields in a read-only grid.
 * readReportDesign checks the file's form but not whether the table or fields exist; the
 * ReportWindow constructor does that against the Database and then fills the grid from its store.
 * Malformed designs and unknown fields end in a thrown Failure, so a window that was constructed
 * has all its columns. The data is read once, in the constructor, and sizeHint measures the filled
 * grid.
 */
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

} // namespace

ReportDesign readReportDesign(const QString& path)
{
    // Builds the Failure and leaves the throw to the caller, so each exit stays visible where it
    // happens.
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
    // A missing key gives an undefined value, which is no string either, so absent and wrongly
    // typed entries end here alike. Empty strings pass.
    if (!json.value("title").isString() || !json.value("table").isString())
        throw malformed("it needs a text \"title\" and a text \"table\"");
    ReportDesign design { json.value("title").toString().toStdString(), json.value("table").toString().toStdString(), {} };
    const QJsonValue fields = json.value("fields");
    // The list may be missing, which leaves design.fields empty, but a JSON null is not undefined
    // and is refused as not a list.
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
    // An empty list stands for every column, in the table's own order.
    if (design.fields.empty()) {
        for (std::size_t i = 0; i < table->columns.size(); ++i)
            columns.push_back(int(i));
    }
    // Columns follow the design's order, and a field named twice is shown twice.
    for (const std::string& field : design.fields) {
        const int column = table->column(field);
        if (column < 0)
            throw Failure(ErrorCode::FieldNotFound, "Table \"" + table->name + "\" has no field \"" + field + "\".");
        columns.push_back(column);
    }

    QStringList headers;
    for (int column : columns)
        headers << QString::fromStdString(table->columns[std::size_t(column)]);
    // The count comes first: labels are set just for columns that exist.
    setColumnCount(int(columns.size()));
    setHorizontalHeaderLabels(headers);
    const auto addCell = [this](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // The grid takes ownership of the item. The row has to exist by now, which the row count
        // callback below sees to.
        setItem(row, column, item);
    };
    // Sized once from the store's count: a row inserted at a time makes the view and
    // its header catch up with every row.
    int shown = 0;
    database.store().readRows(
        *table, columns, [this](int rows) { setRowCount(rows); },
        [&](int row, int column, std::string_view text) {
            // A blank field needs no text at all.
            addCell(row, column, text.empty() ? QString() : shownCell(text.data(), qsizetype(text.size())));
            // Relies on rows arriving in ascending order. If 100 were counted and the last cell
            // came for row 96, shown is 97 and the three empty rows are cut off.
            shown = row + 1;
        });
    // Fewer rows than counted: the table shows those that came.
    if (shown < rowCount())
        setRowCount(shown);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setStretchLastSection(true);
    // Comes after the cells are in, since the widths are taken from their texts.
    resizeColumnsToContents();
}

QSize ReportWindow::sizeHint() const
{
    // Every column and up to a dozen rows, scroll bars included: the window that
    // shows it is bounded by the desktop's area.
    const int frame = 2 * frameWidth();
    int columns = 0;
    // The widest of current width, contents and header label counts: 60, 85 and 70 add 85.
    for (int c = 0; c < columnCount(); ++c)
        columns += std::max({ columnWidth(c), sizeHintForColumn(c), horizontalHeader()->sectionSizeHint(c) });
    const int width = verticalHeader()->sizeHint().width() + columns + frame + verticalScrollBar()->sizeHint().width();
    const int rows = std::min(rowCount(), 12);
    // With 40 rows of 30 pixels, 12 * 30 = 360 go to the rows; an empty report keeps the header,
    // frame and scroll bar.
    const int height = horizontalHeader()->sizeHint().height() + rows * verticalHeader()->defaultSectionSize() + frame
        + horizontalScrollBar()->sizeHint().height();
    return { width, height };
}

} // namespace host
