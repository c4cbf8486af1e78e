#pragma once

#include "host/Menu.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace host {

// One item a user can run from the finder: what the bar shows of it.
struct FinderItem {
    std::int16_t id = 0;
    QString path; // "Forms › More › Form B, another one": the popups' and the item's texts, without their &s
    QString key;  // the text after the item's tab, such as "Ctrl+X"; may be empty
    QString hint; // the item's status text; may be empty
};

// A menu text as a user reads it: the part before the tab, each "&" that marks a
// mnemonic left out and "&&" read as one "&".
QString withoutMnemonics(const QString& text);

// The enabled items of a bar, in the bar's order: what the bar shows and a user can
// choose. Items with no id (the desktop's own lists of files and windows) are left
// out. The hints a source makes are asked for all at once, unless omitted.
enum class FinderHints { Read, Omitted };
std::vector<FinderItem> finderItems(const std::vector<MenuEntry>& bar, FinderHints hints = FinderHints::Read);

// The items a user ran last and the ones they starred, kept by path in a small file
// of the user's state folder, one file an application and user. A file that cannot
// be read starts both lists empty; one that cannot be written keeps them for the run.
class FinderState {
public:
    static constexpr int RecentKept = 8;
    // In memory only.
    FinderState() = default;
    // Read from, and written back to, file.
    explicit FinderState(QString file);
    // The user's state folder: $XDG_STATE_HOME/menudesk when that is set, otherwise
    // the application's local data folder.
    static QString stateFolder();
    // The file for the application in workDir and the signed-in user (empty: the
    // account's own).
    static QString fileFor(const QString& workDir, const QString& user = {});

    const QStringList& recent() const { return m_recent; }
    const QStringList& favourites() const { return m_favourites; }
    bool isFavourite(const QString& path) const { return m_favourites.contains(path); }
    // path was run: it comes first among the recent items.
    void used(const QString& path);
    void setFavourite(const QString& path, bool favourite);
    const QString& file() const { return m_file; }
    // Why the last write failed; empty when it did not.
    const QString& writeError() const { return m_writeError; }

private:
    void save();
    QString m_file;
    QString m_writeError;
    QStringList m_recent;
    QStringList m_favourites;
};

// The finder's list: the bar's items that match what the user typed, starred items
// first, then the ones used last (the latest first), then the others by how well
// they match and in the bar's order. Needs no display.
class FinderModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, HintRole, FavouriteRole, RecentRole, IdRole };

    explicit FinderModel(FinderState& state, QObject* parent = nullptr);

    void setItems(std::vector<FinderItem> items);
    void setQuery(const QString& query);
    const QString& query() const { return m_query; }
    // Sorts again after the state changed (an item starred, one used).
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    const FinderItem& itemAt(int row) const { return m_items[m_rows[std::size_t(row)]]; }
    // The row of the item used last, -1 when it is not listed.
    int lastUsedRow() const;

    // How well query matches text, 0 for not at all: every word of query (in any
    // order, letter case and "&" ignored) must be found in text, as a whole, at the
    // start of a word, or with its letters in order and gaps between them; each
    // scores less in that order.
    static int score(const QString& query, const QString& text);

private:
    FinderState& m_state;
    std::vector<FinderItem> m_items;
    std::vector<std::size_t> m_rows; // m_items' positions, in the order shown
    QString m_query;
};

} // namespace host
