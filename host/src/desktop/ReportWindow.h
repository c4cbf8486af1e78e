#pragma once

#include <QString>
#include <QTableWidget>

#include <string>
#include <vector>

namespace host {

class Database;

// A report file: NAME.report, a JSON document naming a table and, optionally, the
// fields to list: {"title": "Menu Items", "table": "MENU", "fields": ["Parent", "Item"]}.
struct ReportDesign {
    std::string title;
    std::string table;
    std::vector<std::string> fields; // empty: every field
};

// Throws a Failure (ReportFileUnreadable, ReportFileTooLarge, ReportFileMalformed).
ReportDesign readReportDesign(const QString& path);

// The most characters of a field that a cell shows; a longer text shows its first
// ReportCellShown - 1 and "…". The view measures and shapes every cell's text to size
// its columns: one field of 10 MB held the desktop for 20 seconds.
inline constexpr std::size_t ReportCellShown = 1000;

// A read-only window listing the rows of the report's table, in key order.
// Throws a Failure for a missing table or field.
// No Q_OBJECT of its own: it adds no signals or slots, and a meta-object level more
// would lengthen the look-up of every signal the view receives, one a cell at the fill.
class ReportWindow : public QTableWidget {
public:
    ReportWindow(const ReportDesign& design, Database& database);
    QSize sizeHint() const override;
};

} // namespace host
