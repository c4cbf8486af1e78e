/*
 * Flattens a menu tree into searchable items, ranks them against a query and keeps the starred and
 * recent paths in a JSON file. finderItems() produces the items, FinderModel holds them and
 * exposes an ordered list of positions into them, and FinderState supplies the two lists that
 * decide the groups. The path is the identity that joins items to state, so a renamed menu text
 * counts as a new item. The model is not told when the state changes: whoever changes it has to
 * call refresh().
 */
#include "FinderModel.h"

#include "host/Constants.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <map>

namespace host {

namespace {

const QString PathSeparator = QStringLiteral(" \u203a ");

// Text as it is compared: "&" left out, letter case and accents ignored.
QString folded(const QString& text)
{
    // Decomposition splits an accented letter into its base letter and a combining mark, and the
    // loop drops the mark: "É" and "e" both end as "e".
    QString decomposed = text.normalized(QString::NormalizationForm_KD).toCaseFolded();
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c != '&' && c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out;
}

int wordScore(const QString& word, const QString& text)
{
    // The word whole, preferably where a word of the text starts.
    int best = 0;
    // The search goes on past a hit inside a word in case a better one follows: "form" in
    // "platform form" scores 200 first and then 300, where it stops.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        const bool start = at == 0 || !text[at - 1].isLetterOrNumber();
        best = std::max(best, start ? 300 : 200);
        if (start)
            break;
    }
    if (best > 0)
        return best;
    // Its letters in order: fewer and shorter gaps score higher.
    qsizetype at = 0;
    int gaps = 0;
    for (const QChar c : word) {
        const qsizetype found = text.indexOf(c, at);
        if (found < 0)
            return 0;
        // A gap before the first letter is not counted. "fb" in "forms › form b" finds f at 0 and
        // b at 13 instead of 1: one gap, score 90.
        if (found != at && at != 0)
            ++gaps;
        at = found + 1;
    }
    // Ten gaps or more would give 0 or less, which callers read as no match, so a match scores at
    // least 1.
    return std::max(1, 100 - 10 * gaps);
}

// Tolerates whatever the file holds: a missing name or a value that is no array gives an empty
// list, and entries that are no strings, empty or repeated are dropped. The order of the rest is
// kept.
QStringList readList(const QJsonObject& object, const char* name)
{
    QStringList list;
    for (const QJsonValue& value : object.value(QLatin1String(name)).toArray())
        if (value.isString() && !value.toString().isEmpty() && !list.contains(value.toString()))
            list.append(value.toString());
    return list;
}

// Walks the popups depth first, extending prefix at each level. Hints that a source has to make
// are not asked for here but noted in asks, by source, as pairs of reference and position in
// items.
void collect(const std::vector<MenuEntry>& entries, const QString& prefix, std::vector<FinderItem>& items,
             std::map<const HintSource*, std::pair<std::shared_ptr<const HintSource>, std::vector<std::pair<int, std::size_t>>>>& asks)
{
    for (const MenuEntry& entry : entries) {
        const QString text = QString::fromStdString(entry.text);
        if (entry.kind == MenuEntry::Kind::PopUp && entry.entries) {
            collect(*entry.entries, prefix + withoutMnemonics(text) + PathSeparator, items, asks);
        } else if (entry.kind == MenuEntry::Kind::Item && entry.id != 0
                   && !(entry.attributes & (MenuDisabled | MenuGrayed))) {
            FinderItem item;
            item.id = entry.id;
            item.path = prefix + withoutMnemonics(text);
            // "Cu&t\tCtrl+X" gives the path "Cut" and the key "Ctrl+X".
            const qsizetype tab = text.indexOf('\t');
            item.key = tab < 0 ? QString() : text.mid(tab + 1).trimmed();
            item.hint = QString::fromStdString(entry.hint);
            // A hint the entry carries itself wins. A source that no longer exists leaves the hint
            // empty.
            if (item.hint.isEmpty() && entry.hintRef >= 0)
                if (std::shared_ptr<const HintSource> source = entry.hintSource.lock()) {
                    auto& ask = asks[source.get()];
                    // Holding the shared pointer keeps the source alive until finderItems() has
                    // asked it.
                    ask.first = source;
                    // items.size() is the position this item takes in the push_back below, so the
                    // note must be made before it.
                    ask.second.emplace_back(entry.hintRef, items.size());
                }
            items.push_back(std::move(item));
        }
    }
}

} // namespace

// "&Save && Close\tCtrl+S" becomes "Save & Close". A single "&" at the very end is dropped as
// well.
QString withoutMnemonics(const QString& text)
{
    const QString shown = text.section('\t', 0, 0);
    QString out;
    out.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] == '&') {
            if (i + 1 < shown.size() && shown[i + 1] == '&')
                out.append('&'), ++i;
            continue;
        }
        out.append(shown[i]);
    }
    return out.trimmed();
}

std::vector<FinderItem> finderItems(const std::vector<MenuEntry>& bar, FinderHints hints)
{
    std::vector<FinderItem> items;
    std::map<const HintSource*, std::pair<std::shared_ptr<const HintSource>, std::vector<std::pair<int, std::size_t>>>> asks;
    collect(bar, QString(), items, asks);
    if (hints == FinderHints::Omitted)
        return items;
    // One call for each source, with all its references. The noted positions hold because items is
    // neither reordered nor shortened after collect().
    for (const auto& [key, ask] : asks) {
        std::vector<int> refs;
        for (const auto& [ref, at] : ask.second)
            refs.push_back(ref);
        const std::vector<std::string> texts = ask.first->texts(refs);
        // A source that returns fewer texts than it was asked for leaves the remaining hints
        // empty.
        for (std::size_t i = 0; i < refs.size() && i < texts.size(); ++i)
            items[ask.second[i].second].hint = QString::fromStdString(texts[i]);
    }
    return items;
}

FinderState::FinderState(QString file)
    : m_file(std::move(file))
{
    QFile in(m_file);
    if (!in.open(QIODevice::ReadOnly))
        return;
    // A small file: one larger than any list of paths could make is not read.
    if (in.size() > 1 << 20)
        return;
    // Content that is not valid JSON yields an empty object and thus two empty lists.
    const QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
    m_recent = readList(object, "recent").mid(0, RecentKept);
    m_favourites = readList(object, "favourites");
}

QString FinderState::stateFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path in the variable is ignored, as it would depend on the current directory.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir(xdg).filePath("menudesk");
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString FinderState::fileFor(const QString& workDir, const QString& user)
{
    // One file an application folder and user; the names are hashed, so that no
    // folder or user name can make a path of its own.
    const QString folder = QFileInfo(workDir).canonicalFilePath().isEmpty() ? QFileInfo(workDir).absoluteFilePath()
                                                                             : QFileInfo(workDir).canonicalFilePath();
    // The null character keeps the two names apart: "/a" with "bc" and "/ab" with "c" would
    // otherwise join to the same text.
    const QByteArray id = QCryptographicHash::hash((folder + QChar(0) + user).toUtf8(), QCryptographicHash::Sha256)
                              .toHex()
                              .left(32);
    return QDir(stateFolder()).filePath("finder/" + QString::fromLatin1(id) + ".json");
}

void FinderState::used(const QString& path)
{
    if (path.isEmpty())
        return;
    // Removing the path before putting it in front keeps it listed once. With eight others already
    // kept, a new path pushes out the oldest.
    m_recent.removeAll(path);
    m_recent.prepend(path);
    while (m_recent.size() > RecentKept)
        m_recent.removeLast();
    save();
}

void FinderState::setFavourite(const QString& path, bool favourite)
{
    // Setting what is already set returns early, which avoids a duplicate entry and a needless
    // write.
    if (path.isEmpty() || favourite == isFavourite(path))
        return;
    if (favourite)
        m_favourites.append(path);
    else
        m_favourites.removeAll(path);
    save();
}

// Failures end up in m_writeError and leave the lists in memory as they are. An empty file name,
// as in a default-constructed state, means that nothing is written.
void FinderState::save()
{
    if (m_file.isEmpty())
        return;
    m_writeError.clear();
    if (!QDir().mkpath(QFileInfo(m_file).absolutePath())) {
        m_writeError = "Cannot make the folder " + QFileInfo(m_file).absolutePath();
        return;
    }
    // The content goes to a temporary file that replaces the real one at commit(), so a failed
    // write leaves the previous file whole.
    QSaveFile out(m_file);
    QJsonObject object;
    object["recent"] = QJsonArray::fromStringList(m_recent);
    object["favourites"] = QJsonArray::fromStringList(m_favourites);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(object).toJson()) < 0 || !out.commit())
        m_writeError = out.errorString();
}

FinderModel::FinderModel(FinderState& state, QObject* parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
}

void FinderModel::setItems(std::vector<FinderItem> items)
{
    m_items = std::move(items);
    refresh();
}

void FinderModel::setQuery(const QString& query)
{
    m_query = query;
    refresh();
}

// Rebuilds m_rows from the items, the query and the state. The reset makes a view drop its current
// row, so the caller has to highlight one again.
void FinderModel::refresh()
{
    beginResetModel();
    const QString query = folded(m_query).simplified();
    struct Ranked {
        std::size_t at;
        int group; // 0 starred, 1 recent, 2 the others
        int order; // within the group
    };
    std::vector<Ranked> ranked;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const FinderItem& item = m_items[i];
        // Without a query each item gets the same score, so the third group stays in the bar's
        // order.
        int matched = 1;
        if (!query.isEmpty()) {
            // The key is part of the searched text, so typing "ctrl+x" finds an item by its
            // shortcut.
            matched = score(query, item.path + ' ' + item.key);
            if (matched == 0)
                continue;
        }
        const qsizetype recent = m_state.recent().indexOf(item.path);
        // Starred wins over recent. Starred items follow the order of starring without a query and
        // the match with one; scores are negated so that 300 sorts before 90. Recent items keep
        // their order of use whatever the score.
        if (m_state.isFavourite(item.path))
            ranked.push_back({ i, 0, query.isEmpty() ? int(m_state.favourites().indexOf(item.path)) : -matched });
        else if (recent >= 0)
            ranked.push_back({ i, 1, int(recent) });
        else
            ranked.push_back({ i, 2, -matched });
    }
    // Ties must keep the order of m_items, which is the bar's; a plain sort would not promise
    // that.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.group != b.group ? a.group < b.group : a.order < b.order;
    });
    m_rows.clear();
    // Two items of one path (the same text in one popup) show once each, in the bar's order.
    for (const Ranked& r : ranked)
        m_rows.push_back(r.at);
    endResetModel();
}

int FinderModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant FinderModel::data(const QModelIndex& index, int role) const
{
    // itemAt() does no range check of its own, so rows out of range are stopped here.
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_rows.size())
        return {};
    const FinderItem& item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return item.path;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
    case HintRole: return item.hint;
    case KeyRole: return item.key;
    case FavouriteRole: return m_state.isFavourite(item.path);
    case RecentRole: return m_state.recent().contains(item.path);
    case IdRole: return int(item.id);
    default: return {};
    }
}

// Gives -1 as well when the query has filtered the item out. If several items share the path, the
// first row wins.
int FinderModel::lastUsedRow() const
{
    if (m_state.recent().isEmpty())
        return -1;
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (m_items[m_rows[row]].path == m_state.recent().front())
            return int(row);
    return -1;
}

// Adds up the words' scores, and one word not found makes the whole 0. "form b" in "Forms › Form
// B" gives 300 + 300 = 600. An empty query also gives 0, which is why refresh() does not call this
// for one.
int FinderModel::score(const QString& query, const QString& text)
{
    const QString haystack = folded(text);
    int total = 0;
    for (const QString& word : folded(query).split(' ', Qt::SkipEmptyParts)) {
        const int one = wordScore(word, haystack);
        if (one == 0)
            return 0;
        total += one;
    }
    return total;
}

} // namespace host
