/*
 * Feeds a grid from a table cursor: the constructor resolves fields, indexes and lookup maps once,
 * and rows then arrive in chunks. The view asks canFetchMore(), and fetchMore() moves the cursor
 * on, drops filtered records and appends finished strings to one flat cell array, from which
 * rowCount() and data() compute their answers. Two flags carry the state between calls: one tells
 * whether the cursor has been placed on a first record, the other whether reading has ended.
 * sort() changes the cursor's index and goes through reload(), which empties the cells and resets
 * both flags, so that the next fetch begins at the top.
 */
#include "CursorModel.h"

#include "Database.h"
#include "HostPrivate.h"
#include "host/Host.h"
#include "host/Text.h"

#include <QDate>

#include <algorithm>

namespace host {

CursorModel::CursorModel(Host& host, const std::string& table, const std::string& index,
                         const std::vector<std::string>& fields, QObject* parent, const std::string& blankField,
                         const std::string& beforeToday, const std::vector<GridLookup>& lookups)
    : QAbstractTableModel(parent)
    , m_host(host)
    , m_cursor(host)
{
    if (!m_cursor.open(table) || (!index.empty() && !m_cursor.switchIndex(index)))
        throw Failure(host.errorCode(), host.errorMessage());
    // An empty field list means every field, in the table's own order.
    std::vector<std::string> shown = fields;
    if (shown.empty())
        for (int i = 0; i < m_cursor.fieldCount(); ++i)
            shown.push_back(m_cursor.fieldName(i));
    const std::shared_ptr<const TableInfo> info = host.d().database().table(table);
    for (const std::string& field : shown) {
        const int no = m_cursor.fieldNo(field); // raises for a field the table lacks
        m_fieldNos.push_back(no);
        m_headers << QString::fromStdString(m_cursor.fieldName(no));
        std::string byIndex;
        // The first index that leads with the field wins; an index that has it only in a later
        // position does not count. The name stays empty when none is found, and sort() relies on
        // that.
        for (const IndexInfo& candidate : info->indexes)
            if (!candidate.columns.empty() && candidate.columns.front() == info->column(field)) {
                byIndex = candidate.name;
                break;
            }
        m_indexes.push_back(byIndex);
    }
    m_lookupOf.assign(m_fieldNos.size(), -1);
    for (const GridLookup& lookup : lookups) {
        const int no = m_cursor.fieldNo(lookup.field);
        const auto column = std::find(m_fieldNos.begin(), m_fieldNos.end(), no);
        if (column == m_fieldNos.end())
            throw Failure(ErrorCode::FieldNotFound, "The grid's lookup of field \"" + lookup.field
                                                        + "\" is of a field that the grid does not show.");
        TCursor looked(host);
        if (!looked.open(lookup.table))
            throw Failure(host.errorCode(), host.errorMessage());
        const int key = looked.fieldNo(lookup.key);
        const int show = looked.fieldNo(lookup.show);
        std::unordered_map<std::string, QString> shown;
        // Keys and texts are copied because the map outlives this local cursor. emplace() keeps
        // the first record when a key occurs twice.
        looked.scan([&] {
            const std::string_view value = looked.valueView(show);
            shown.emplace(std::string(looked.valueView(key)), QString::fromUtf8(value.data(), qsizetype(value.size())));
        });
        const auto at = std::size_t(column - m_fieldNos.begin());
        // Taken before the push, so the size is the position the new map will get: a first lookup
        // on the third column sets m_lookupOf[2] to 0.
        m_lookupOf[at] = int(m_lookups.size());
        m_lookups.push_back(std::move(shown));
        m_headers[qsizetype(at)] = QString::fromStdString(looked.fieldName(show));
    }
    if (!blankField.empty())
        m_blankField = m_cursor.fieldNo(blankField);
    if (!beforeToday.empty()) {
        m_beforeToday = m_cursor.fieldNo(beforeToday);
        // ISO dates compare as text in date order, so fetchMore() needs no date parsing.
        m_today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    }
}

int CursorModel::rowCount(const QModelIndex& parent) const
{
    // Testing for no fields first avoids a division by zero. 1024 cells at 4 fields are 256 rows.
    return parent.isValid() || m_fieldNos.empty() ? 0 : int(m_cells.size() / m_fieldNos.size());
}

int CursorModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_fieldNos.size()); }

QVariant CursorModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // With 4 fields, row 2, column 1 is cell 2 * 4 + 1 = 9.
    return m_cells[std::size_t(index.row()) * m_fieldNos.size() + std::size_t(index.column())];
}

QVariant CursorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_headers.size() ? QVariant(m_headers[section]) : QVariant();
    return section + 1;
}

bool CursorModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !m_atEnd; }

void CursorModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || m_atEnd)
        return;
    const std::size_t width = m_fieldNos.size();
    std::vector<QString> chunk;
    chunk.reserve(std::size_t(ChunkRows) * width);
    std::vector<std::string_view> views(width);
    // A full chunk leaves the cursor on its last row, so a later call must step forward first or
    // that row would appear twice.
    bool more = m_started ? m_cursor.nextRecord() : m_cursor.home();
    m_started = true;
    int rows = 0;
    try {
        while (more) {
            // Skipped records do not count towards ChunkRows, so one call may read many more
            // records than it adds.
            if ((m_blankField >= 0 && !m_cursor.valueView(m_blankField).empty())
                || (m_beforeToday >= 0 && !(m_cursor.valueView(m_beforeToday) < m_today))) {
                more = m_cursor.nextRecord();
                continue;
            }
            m_cursor.valueViews(m_fieldNos, views);
            for (std::size_t column = 0; column < width; ++column) {
                const std::string_view view = views[column];
                if (const int lookup = m_lookupOf[column]; lookup >= 0 && !view.empty()) {
                    const auto& shown = m_lookups[std::size_t(lookup)];
                    if (const auto found = shown.find(std::string(view)); found != shown.end()) {
                        chunk.push_back(found->second);
                        continue;
                    }
                }
                chunk.push_back(QString::fromUtf8(view.data(), qsizetype(view.size())));
            }
            // Leaving here keeps `more` true. If the table ends exactly on this row, the next call
            // finds nothing, adds no rows and sets m_atEnd.
            if (++rows == ChunkRows)
                break;
            more = m_cursor.nextRecord();
        }
    } catch (const Failure&) {
        // Rows finished before the failure are still added below, and m_atEnd stops further
        // fetches until reload().
        more = false; // the host has the failure; the grid shows what it read
    }
    m_atEnd = !more;
    // Nothing of the table stays open until the view asks for more, even when the
    // grid is in a modal window, where the end of the event does not let go yet.
    m_cursor.release();
    // beginInsertRows() needs a last row not before the first, so an empty chunk must not reach
    // it.
    if (rows == 0)
        return;
    const int first = rowCount();
    // With 256 rows present and 100 new ones, this announces 256 to 355; the cells may change only
    // after it.
    beginInsertRows({}, first, first + rows - 1);
    m_cells.insert(m_cells.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
    endInsertRows();
}

void CursorModel::sort(int column, Qt::SortOrder)
{
    if (column < 0 || column >= int(m_indexes.size()))
        return;
    if (m_indexes[std::size_t(column)].empty()) {
        m_host.message("No index orders \"" + m_headers[column].toStdString() + "\": the grid keeps its order.");
        return;
    }
    // On failure the rows already shown stay as they are.
    if (!m_cursor.switchIndex(m_indexes[std::size_t(column)]))
        return;
    reload();
}

// Reads nothing itself: the view fetches again after the reset. Lookup maps and headers are kept.
void CursorModel::reload()
{
    beginResetModel();
    m_cells.clear();
    m_atEnd = false;
    m_started = false;
    m_cursor.leaveRecord();
    endResetModel();
}

} // namespace host
