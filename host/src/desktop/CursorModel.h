#pragma once

#include "FormFile.h"
#include "host/TCursor.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <string>
#include <unordered_map>
#include <vector>

namespace host {

class Host;

// A table's records as a Qt model, for a grid (QTableView): some fields of each
// record in the order of an index, read a chunk at a time as the view scrolls
// (canFetchMore/fetchMore), so that a grid over a big table opens as fast as over a
// small one. Sorting by a column switches to the table's index that begins with that
// field; a column without one stays as it is, and the status line says so. Between
// chunks the cursor holds nothing of the table open. A column with a lookup shows,
// under the looked-up field's name, that field of the other table's record whose key
// is the value (the value itself when no record has it); the other table is read
// once, when the model is made, as a lookup list reads its table.
class CursorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Throws a Failure when the table, the index or a field is not there.
    // Only the records whose field blankField is blank, and whose field beforeToday
    // holds an ISO date before today's (either "": no such test). A lookup must be of
    // a field shown.
    CursorModel(Host& host, const std::string& table, const std::string& index, const std::vector<std::string>& fields,
                QObject* parent = nullptr, const std::string& blankField = {}, const std::string& beforeToday = {},
                const std::vector<GridLookup>& lookups = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Reads the table again from its first record.
    void reload();

    static constexpr int ChunkRows = 256;

private:
    Host& m_host;
    TCursor m_cursor;
    std::vector<std::string> m_indexes; // by column: the index that begins with its field, "" for none
    std::vector<int> m_fieldNos;
    std::vector<int> m_lookupOf; // by column: its map in m_lookups, -1 for none
    std::vector<std::unordered_map<std::string, QString>> m_lookups;
    int m_blankField = -1;
    int m_beforeToday = -1;
    std::string m_today;
    QStringList m_headers;
    std::vector<QString> m_cells; // row by row
    bool m_atEnd = false;
    bool m_started = false;
};

} // namespace host
