/*
 * Keeps one application's menu table in memory and offers it to Qt views as a tree that can be
 * edited, checked and saved. load() reads the table and installs it through apply(), which finds
 * the field positions again and rebuilds the nodes. An edit alters a copy of the table and hands
 * it to change(), whose undo command calls apply() for doing, undoing and redoing alike. recheck()
 * runs the check on a host over a temporary copy of the table and sorts the findings by row for
 * data(). save() hands over the table as last read beside the edited one, so that changes made
 * elsewhere can be noticed.
 */
#include "MenuDesign.h"

#include "Database.h"
#include "Deliverables.h"
#include "MenuRules.h"
#include "TableStore.h"
#include "host/Failure.h"
#include "host/Host.h"
#include "host/Text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QStyle>
#include <QUndoCommand>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace {

constexpr const char* kRowMime = "application/x-menudesk-menu-row";

// The text as the bar shows it: "&&" is an ampersand, a single "&" marks the letter.
QString withoutMarker(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "Save && E&xit" becomes "Save & Exit": the marker is skipped and the character after it
        // is taken as it is, even when that is another "&". A lone "&" at the very end has nothing
        // to mark and stays.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

// The whole text must be a number: "12" and "1.5" are read, while "12a", " 12" and an empty text
// give nothing. NaN is refused too, because the sorts below compare these numbers with "<", and a
// NaN would leave them without a consistent order.
std::optional<double> number(const std::string& text)
{
    double n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || std::isnan(n))
        return std::nullopt;
    return n;
}

std::string numberText(double n) { return host::numberText(n); }

} // namespace

// Answers every box the scratch host would show (the check's builds show none, but a
// library may) with No, keeping nothing on the screen.
class ScratchResponder : public host::DialogResponder {
public:
    std::string answer(const host::Box&) override { return "No"; }
};

// One change of the table: the table before and after, so that undo and redo are
// exact whatever the change was. Typing into one field of one row is one step.
class TableChange : public QUndoCommand {
public:
    // Both tables are held by value, so a command stays usable whatever happens to the model's
    // table later. The design is held by reference and must outlive the undo stack's commands.
    TableChange(MenuDesign& design, MenuText before, MenuText after, const QString& what, int mergeId)
        : QUndoCommand(what), m_design(design), m_before(std::move(before)), m_after(std::move(after)), m_mergeId(mergeId)
    {
    }
    void redo() override { m_design.apply(m_after); }
    void undo() override { m_design.apply(m_before); }
    int id() const override { return m_mergeId; }
    bool mergeWith(const QUndoCommand* other) override
    {
        // The undo stack offers a command for merging only when both ids are equal, and in this
        // model every pushed command is a TableChange, so the cast holds.
        const auto* change = static_cast<const TableChange*>(other);
        if (change->m_mergeId != m_mergeId || m_mergeId < 0)
            return false;
        // Keeps the first "before" and takes the newest "after". Typing "a", "ab", "abc" into one
        // field thus leaves one step, and undoing it returns to the text before "a".
        m_after = change->m_after;
        return true;
    }

private:
    MenuDesign& m_design;
    MenuText m_before, m_after;
    int m_mergeId;
};

// Only stores where the table lives; nothing is read until load(). index() and rowCount() check
// the node list's size, so a view may be attached before that.
MenuDesign::MenuDesign(QString workDir, QString serverUrl, QObject* parent)
    : QAbstractItemModel(parent), m_workDir(std::move(workDir)), m_serverUrl(std::move(serverUrl))
{
}

MenuDesign::~MenuDesign()
{
    // The host goes first, explicitly, because it works on a database in the temporary folder and
    // holds a plain pointer to the responder. This way the order in which the members are declared
    // does not matter.
    m_scratch.reset();
}

std::unique_ptr<host::Database> MenuDesign::openTables() const
{
    // The caller owns the result, so load(), save() and location() each work on a database object
    // of their own that ends with the call.
    return std::make_unique<host::Database>(QDir(m_workDir).filePath("tables.db"), m_serverUrl.toStdString());
}

// Names the server's table when the application has one. When the tables cannot be opened, the
// failure is swallowed and the local path is given, so this can be called for a caption without
// handling errors.
QString MenuDesign::location() const
{
    try {
        auto tables = openTables();
        if (host::TableStore* server = tables->server())
            return "MENU on " + QString::fromStdString(server->describe());
    } catch (const host::Failure&) {
    }
    return QDir(m_workDir).filePath("tables.db");
}

// Answers an error text, or an empty string on success. Every error return comes before the edited
// table is touched, so a failed load leaves the table, the tree and the undo steps as they were.
QString MenuDesign::load()
{
    if (!QDir(m_workDir).exists())
        return "No such folder: " + m_workDir;
    try {
        auto tables = openTables();
        m_read = readMenuTableToEdit(*tables);
    } catch (const host::Failure& failure) {
        return QString::fromStdString(failure.message());
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    }
    // The blank fields are added to this copy only. m_read stays exactly as it was read, since
    // save() passes it on as the state to compare with.
    MenuText table = m_read.table;
    // The fields the designer edits are there, whatever the table lacks: a table
    // without one gets it (blank) when it is saved.
    for (const std::string& name : menu::menuFieldNames()) {
        const bool has = std::any_of(table.fields.begin(), table.fields.end(),
                                     [&](const std::string& f) { return host::equalsIgnoreCase(f, name); });
        if (has)
            continue;
        table.fields.push_back(name);
        // The types run parallel to the fields, so a new field needs a type at the same place. A
        // table that came without types keeps none.
        if (!table.types.empty())
            table.types.push_back(menu::isNumberFieldName(name) ? "REAL" : "TEXT");
        // Each row must have one value for each field, because values are looked up by the field's
        // position. The added value is null.
        for (MenuText::Row& row : table.rows)
            row.values.emplace_back();
    }
    // apply() is called directly and not through change(), so loading is no undo step. The older
    // steps are dropped first, as they hold tables from before the load and would bring those
    // back.
    m_undo.clear();
    apply(table);
    m_undo.setClean();
    return {};
}

// Stores each field's position, or -1 when the table lacks it. The helpers that take a table as an
// argument use these positions too, so that table must have its fields in the same order as
// m_table; the copies made for edits do.
void MenuDesign::findFields()
{
    const auto at = [this](const char* name) {
        for (std::size_t i = 0; i < m_table.fields.size(); ++i)
            if (host::equalsIgnoreCase(m_table.fields[i], name))
                return int(i);
        return -1;
    };
    m_f.parent = at("Parent");
    m_f.item = at("Item");
    m_f.parentOrder = at("Parent order");
    m_f.itemOrder = at("Item order");
    m_f.constant = at("Host constant");
    m_f.state = at("Initial state");
    m_f.keys = at("Accelerator keys");
    m_f.exec = at("Exec");
    m_f.multi = at("Multi_Instance?");
    m_f.security = at("Security");
    m_f.lib = at("Lib");
    m_f.param = at("Param");
    m_f.tag = at("Menu tag");
}

// The one place where m_table is replaced. The steps depend on each other: the field positions
// must fit the new table before rebuild() reads it, and all of it lies within the model reset
// because every node number may change. Indexes taken earlier are invalid afterwards.
void MenuDesign::apply(const MenuText& table)
{
    beginResetModel();
    m_table = table;
    findFields();
    // The scratch host was built from the previous table, so it is dropped and scratchHost() makes
    // another on demand. It goes before its folder, which holds the database it works on.
    m_scratch.reset();
    m_scratchDir.reset();
    rebuild();
    endResetModel();
    emit tableChanged();
    if (m_autoCheck)
        recheck();
}

void MenuDesign::change(MenuText table, const QString& what, int mergeId)
{
    // The stack takes ownership of the command and runs its redo() at once, which calls apply().
    // When this returns, m_table is already the new table, so callers must take what they need
    // from the old one beforehand.
    m_undo.push(new TableChange(*this, m_table, std::move(table), what, mergeId));
}

std::string MenuDesign::trimmed(const MenuText::Value& value)
{
    if (!value)
        return {};
    std::string text = *value;
    // Only blanks at the end go; leading ones stay. For a text of blanks alone the search finds
    // nothing, and npos + 1 wraps round to 0, so everything is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A row out of range, a field the table lacks (-1) and a null value all read as an empty text, so
// callers need no checks of their own. Trailing blanks never count in comparisons made through
// this.
std::string MenuDesign::text(const MenuText& table, int row, int field) const
{
    if (field < 0 || row < 0 || row >= int(table.rows.size()))
        return {};
    return trimmed(table.rows[std::size_t(row)].values[std::size_t(field)]);
}

// A popup has no record of its own: a name is a popup when some row has it as Parent. The
// comparison minds letter case, unlike the one for "Main", which is the bar and so never counts as
// a popup.
bool MenuDesign::isPopUpName(const MenuText& table, const std::string& name) const
{
    if (name.empty() || host::equalsIgnoreCase(name, "Main"))
        return false;
    for (int r = 0; r < int(table.rows.size()); ++r)
        if (text(table, r, m_f.parent) == name)
            return true;
    return false;
}

// The row numbers of one popup, or of the bar, in the order they are shown. A row whose "Item
// order" is not a number goes last, and equal orders keep the table's order. With orders "2", ""
// and "1" in rows 0, 1 and 2 the answer is 2, 0, 1.
std::vector<int> MenuDesign::rowsOf(const MenuText& table, const std::string& name) const
{
    const bool main = host::equalsIgnoreCase(name, "Main");
    std::vector<int> rows;
    for (int r = 0; r < int(table.rows.size()); ++r) {
        const std::string parent = text(table, r, m_f.parent);
        if (main ? host::equalsIgnoreCase(parent, "Main") : parent == name)
            rows.push_back(r);
    }
    const auto order = [&](int r) { return number(text(table, r, m_f.itemOrder)).value_or(HUGE_VAL); };
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return order(a) < order(b); });
    return rows;
}

// The special words are tested first, then whether rows hang under the name, and last whether the
// row is bare. The last test lets a newly added menu count as a popup before it has rows; giving
// it a command, a tag or an Exec while it is empty turns it into an item.
MenuDesign::Kind MenuDesign::kind(int row) const
{
    const std::string item = text(m_table, row, m_f.item);
    switch (menu::rowKind(item)) {
    case menu::RowKind::Separator: return Kind::Separator;
    case menu::RowKind::Bar: return Kind::Bar;
    case menu::RowKind::Break: return Kind::Break;
    case menu::RowKind::Item: break;
    }
    if (isPopUpName(m_table, item))
        return Kind::PopUp;
    // A popup that holds nothing yet: no command, no tag, nothing to run.
    if (text(m_table, row, m_f.constant).empty() && text(m_table, row, m_f.tag).empty()
        && text(m_table, row, m_f.exec).empty())
        return Kind::PopUp;
    return Kind::Item;
}

// Builds the tree as a flat list: node 0 is the invisible root, and nodes refer to each other by
// number. Numbers are used because adding a node may move the list in memory, which would break
// references held across the recursion.
void MenuDesign::rebuild()
{
    m_nodes.assign(1, Node {});
    m_nodeOfRow.assign(m_table.rows.size(), -1);
    std::set<std::string> expanded;
    std::function<void(int, const std::string&, int)> fill = [&](int node, const std::string& name, int depth) {
        // Each popup name is filled once. When two rows attach the same popup, its rows appear
        // under the one met first, and a popup that contains itself does not recurse forever.
        if (depth > menu::kMaxPopUpDepth || !expanded.insert(name).second)
            return;
        for (int r : rowsOf(m_table, name)) {
            // A table row gets exactly one node, which is what lets m_nodeOfRow lead from a row
            // back to its place in the tree.
            if (m_nodeOfRow[std::size_t(r)] >= 0)
                continue;
            const int child = int(m_nodes.size());
            m_nodes.push_back(Node { r, node, int(m_nodes[std::size_t(node)].children.size()), {} });
            m_nodes[std::size_t(node)].children.push_back(child);
            m_nodeOfRow[std::size_t(r)] = child;
            const std::string item = text(m_table, r, m_f.item);
            if (isPopUpName(m_table, item))
                fill(child, item, depth + 1);
        }
    };
    fill(0, "Main", 0);
    // What the bar does not reach, at the end, so that it can be seen and mended.
    for (int r = 0; r < int(m_table.rows.size()); ++r) {
        // After this loop every row has a node, so indexOfRow() and containerOf() can look one up
        // without testing for -1. The rows of a popup found here are put under it unless they
        // already have a node.
        if (m_nodeOfRow[std::size_t(r)] >= 0)
            continue;
        const int child = int(m_nodes.size());
        m_nodes.push_back(Node { r, 0, int(m_nodes[0].children.size()), {} });
        m_nodes[0].children.push_back(child);
        m_nodeOfRow[std::size_t(r)] = child;
        const std::string item = text(m_table, r, m_f.item);
        if (isPopUpName(m_table, item))
            fill(child, item, 1);
    }
}

QModelIndex MenuDesign::index(int row, int column, const QModelIndex& parent) const
{
    const int node = parent.isValid() ? int(parent.internalId()) : 0;
    if (column != 0 || node < 0 || node >= int(m_nodes.size()) || row < 0
        || row >= int(m_nodes[std::size_t(node)].children.size()))
        return {};
    // The index carries the child's node number as its internal id. parent(), rowOf() and
    // rowCount() find the node again from that number alone.
    return createIndex(row, 0, quintptr(m_nodes[std::size_t(node)].children[std::size_t(row)]));
}

QModelIndex MenuDesign::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const int up = m_nodes[std::size_t(child.internalId())].parent;
    // Children of node 0 stand at the top level, and Qt expects an invalid parent index for those.
    if (up <= 0)
        return {};
    return createIndex(m_nodes[std::size_t(up)].position, 0, quintptr(up));
}

int MenuDesign::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const int node = parent.isValid() ? int(parent.internalId()) : 0;
    return node < int(m_nodes.size()) ? int(m_nodes[std::size_t(node)].children.size()) : 0;
}

int MenuDesign::columnCount(const QModelIndex&) const { return 1; }

int MenuDesign::rowOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    return m_nodes[std::size_t(index.internalId())].row;
}

QModelIndex MenuDesign::indexOfRow(int row) const
{
    if (row < 0 || row >= int(m_nodeOfRow.size()))
        return {};
    const int node = m_nodeOfRow[std::size_t(row)];
    return createIndex(m_nodes[std::size_t(node)].position, 0, quintptr(node));
}

// The table row of the popup that holds this row in the tree. It follows the nodes and not the
// Parent field, so where several rows attach one popup it names the one under which the rows are
// shown.
int MenuDesign::containerOf(int row) const
{
    if (row < 0 || row >= int(m_nodeOfRow.size()))
        return -1;
    return m_nodes[std::size_t(m_nodes[std::size_t(m_nodeOfRow[std::size_t(row)])].parent)].row;
}

QVariant MenuDesign::data(const QModelIndex& index, int role) const
{
    const int row = rowOf(index);
    if (row < 0)
        return {};
    const QString item = QString::fromStdString(text(m_table, row, m_f.item));
    const Kind k = kind(row);
    // The finding lists are filled by recheck(), which may run later than the table changes. Until
    // then they can be shorter than the table, hence the test of their size.
    const int errors = row < int(m_errorsOfRow.size()) ? m_errorsOfRow[std::size_t(row)] : 0;
    const QStringList findings = row < int(m_findingsOfRow.size()) ? m_findingsOfRow[std::size_t(row)] : QStringList();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const QString keys = QString::fromStdString(text(m_table, row, m_f.keys));
        // The tab separates the caption from its keys, as in "&Open" followed by a tab and
        // "Ctrl+O". Keys on a row of another kind are left out.
        return k == Kind::Item && !keys.isEmpty() ? item + "\t" + keys : item;
    }
    case Qt::AccessibleTextRole: {
        // The bar's own words: what a user of the bar hears.
        switch (k) {
        case Kind::Separator: return QString("Separator");
        case Kind::Bar: return QString("Column break with a line");
        case Kind::Break: return QString("Column break");
        case Kind::PopUp: return withoutMarker(item) + ", menu";
        case Kind::Item: return withoutMarker(item);
        }
        return {};
    }
    case Qt::AccessibleDescriptionRole:
        if (findings.isEmpty())
            return {};
        return QString("%1 %2: %3").arg(findings.size()).arg(findings.size() == 1 ? "finding" : "findings", findings.join("; "));
    case Qt::ToolTipRole:
        return findings.isEmpty() ? QVariant() : QVariant(findings.join("\n"));
    case Qt::DecorationRole:
        // Icons come from the widget style, which exists only with a QApplication. Under a plain
        // QCoreApplication the model still works and simply gives no icon. An error takes
        // precedence over a warning.
        if (errors > 0 && qobject_cast<QApplication*>(QCoreApplication::instance()))
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
        if (!findings.isEmpty() && qobject_cast<QApplication*>(QCoreApplication::instance()))
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        return {};
    case RowRole: return row;
    case KindRole: return int(k);
    case ErrorsRole: return errors;
    case FindingsRole: return findings;
    default: return {};
    }
}

Qt::ItemFlags MenuDesign::flags(const QModelIndex& index) const
{
    // The invalid index stands for the bar itself, so rows can be dropped between and after the
    // top-level ones. Below it, only popups accept a drop.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (kind(rowOf(index)) == Kind::PopUp)
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

QStringList MenuDesign::mimeTypes() const { return { kRowMime }; }

QMimeData* MenuDesign::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    // What is dragged is the table row's number as decimal text, of the first index only. The
    // number means something only for the table as it is now, so it must not be kept across a
    // change.
    data->setData(kRowMime, QByteArray::number(rowOf(indexes.front())));
    return data;
}

bool MenuDesign::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent)
{
    if (action != Qt::MoveAction || !data || !data->hasFormat(kRowMime))
        return false;
    bool ok = false;
    const int moved = data->data(kRowMime).toInt(&ok);
    if (!ok)
        return false;
    const int container = parent.isValid() ? rowOf(parent) : -1;
    // The view counts the moved row where it stood: among its own neighbours, a place
    // below it is one less once it is taken out.
    int position = row;
    // With the moved row at place 1 and the drop before place 3, the position becomes 2, since
    // move() counts places with the row taken out. A drop onto a popup itself comes with row -1,
    // which stays and means the end.
    if (position >= 0 && containerOf(moved) == container && indexOfRow(moved).row() < position)
        --position;
    // After the view's drop is over: the move resets the model under it. The model
    // moves the row itself, so the view must remove nothing.
    QMetaObject::invokeMethod(this, [this, moved, container, position] { move(moved, container, position); },
                              Qt::QueuedConnection);
    return false;
}

// Gives the stored text with its trailing blanks, unlike text(), so that an editor shows what is
// really there. Null and empty look the same here.
QString MenuDesign::value(int row, const QString& field) const
{
    if (row < 0 || row >= int(m_table.rows.size()))
        return {};
    for (std::size_t i = 0; i < m_table.fields.size(); ++i)
        if (host::equalsIgnoreCase(m_table.fields[i], field.toStdString())) {
            const MenuText::Value& v = m_table.rows[std::size_t(row)].values[i];
            return v ? QString::fromStdString(*v) : QString();
        }
    return {};
}

// Answers true only when the table changed. An unknown row or field and a value equal to the
// stored one give false and leave no undo step. An empty text is stored as null.
bool MenuDesign::setValue(int row, const QString& field, const QString& value)
{
    if (row < 0 || row >= int(m_table.rows.size()))
        return false;
    int f = -1;
    for (std::size_t i = 0; i < m_table.fields.size(); ++i)
        if (host::equalsIgnoreCase(m_table.fields[i], field.toStdString()))
            f = int(i);
    if (f < 0)
        return false;
    const MenuText::Value wanted = value.isEmpty() ? MenuText::Value() : MenuText::Value(value.toStdString());
    if (m_table.rows[std::size_t(row)].values[std::size_t(f)] == wanted)
        return false;
    MenuText table = m_table;
    if (f == m_f.item && kind(row) == Kind::PopUp) {
        const std::string old = text(m_table, row, m_f.item);
        const std::string renamed = trimmed(wanted);
        // Its rows follow it, unless another row attaches the same popup too.
        int attaching = 0;
        // The row itself is counted, so 1 means that no other row attaches the popup. With a
        // second one, renaming its rows' Parent would take them away from that other row.
        for (int r = 0; r < int(m_table.rows.size()); ++r)
            if (text(m_table, r, m_f.item) == old)
                ++attaching;
        if (attaching == 1 && !old.empty() && !renamed.empty())
            for (MenuText::Row& r : table.rows)
                if (trimmed(r.values[std::size_t(m_f.parent)]) == old)
                    r.values[std::size_t(m_f.parent)] = renamed;
    }
    table.rows[std::size_t(row)].values[std::size_t(f)] = wanted;
    // The merge id is unique for a row and field as long as the table has at most 64 fields: row
    // 2, field 5 gives 133, and row 3, field 5 gives 197. Further typing in the same field
    // therefore joins the same undo step.
    change(std::move(table), "Edit " + QString::fromStdString(m_table.fields[std::size_t(f)]), row * 64 + f);
    return true;
}

// Rewrites both order fields as whole numbers from 1. Rows keep their places in the table, so row
// numbers held by the caller stay valid. Does nothing when the table lacks Parent or one of the
// order fields.
void MenuDesign::renumber(MenuText& table) const
{
    if (m_f.parentOrder < 0 || m_f.itemOrder < 0 || m_f.parent < 0)
        return;
    // A popup's rows are read before the row that attaches it: each popup's rows get a
    // lower "Parent order" than the rows of the popup (or bar) that holds it.
    std::vector<std::string> order;
    std::set<std::string> seen;
    std::function<void(const std::string&, int)> visit = [&](const std::string& name, int depth) {
        if (depth > menu::kMaxPopUpDepth || !seen.insert(host::equalsIgnoreCase(name, "Main") ? "Main" : name).second)
            return;
        for (int r : rowsOf(table, name)) {
            const std::string item = text(table, r, m_f.item);
            if (item != name && isPopUpName(table, item))
                visit(item, depth + 1);
        }
        // The name is added after everything inside it. If the bar holds "File" and "File" holds
        // "Recent", the list is Recent, File, Main, which get 1, 2 and 3. An unreached group would
        // take 1 and shift them to 2, 3 and 4.
        order.push_back(host::equalsIgnoreCase(name, "Main") ? "Main" : name);
    };
    // Groups that the bar does not reach keep their place, first.
    std::vector<std::pair<double, std::string>> others;
    visit("Main", 0);
    std::set<std::string> reached(order.begin(), order.end());
    for (int r = 0; r < int(table.rows.size()); ++r) {
        std::string parent = text(table, r, m_f.parent);
        // All spellings of "Main" are one group, so they share one key here and below; otherwise
        // "MAIN" and "Main" would be numbered apart.
        if (host::equalsIgnoreCase(parent, "Main"))
            parent = "Main";
        if (!reached.count(parent) && std::none_of(others.begin(), others.end(), [&](const auto& o) { return o.second == parent; }))
            others.emplace_back(number(text(table, r, m_f.parentOrder)).value_or(HUGE_VAL), parent);
    }
    std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<std::string, int> groupOrder;
    int next = 1;
    for (const auto& other : others)
        groupOrder[other.second] = next++;
    for (const std::string& name : order)
        groupOrder[name] = next++;
    std::set<std::string> done;
    for (int r = 0; r < int(table.rows.size()); ++r) {
        std::string parent = text(table, r, m_f.parent);
        const std::string key = host::equalsIgnoreCase(parent, "Main") ? "Main" : parent;
        table.rows[std::size_t(r)].values[std::size_t(m_f.parentOrder)] = numberText(groupOrder[key]);
        // One visit numbers a whole group, so its other rows need only their "Parent order".
        // rowsOf() sorts by the old "Item order" before any of it is rewritten, which keeps the
        // order shown.
        if (!done.insert(key).second)
            continue;
        int position = 1;
        for (int sibling : rowsOf(table, key))
            table.rows[std::size_t(sibling)].values[std::size_t(m_f.itemOrder)] = numberText(position++);
    }
}

// An ordinary row must differ from the others under the same Parent. A popup's name must be free
// in the whole table, because a name shared with another popup would join their rows. Answers an
// empty text when nothing is free.
std::string MenuDesign::uniqueItem(const MenuText& table, const std::string& parent, const std::string& wanted,
                                   bool popUp) const
{
    const auto taken = [&](const std::string& item) {
        for (int r = 0; r < int(table.rows.size()); ++r) {
            const std::string p = text(table, r, m_f.parent), i = text(table, r, m_f.item);
            if (i == item && (p == parent || popUp))
                return true;
            // A popup's name is its rows' Parent: no other group may have it.
            if (popUp && p == item)
                return true;
        }
        return host::equalsIgnoreCase(item, "Main") && popUp;
    };
    const menu::RowKind kind = menu::rowKind(wanted);
    if (kind != menu::RowKind::Item) {
        // The word is the row's kind: only its letter case can tell two apart.
        const std::size_t n = wanted.size();
        for (unsigned mask = 0; mask < (1u << n); ++mask) {
            std::string variant = wanted;
            for (std::size_t i = 0; i < n; ++i)
                variant[i] = char((mask & (1u << i)) ? std::toupper(static_cast<unsigned char>(variant[i]))
                                                     : std::tolower(static_cast<unsigned char>(variant[i])));
            // The wanted spelling is tried first. If "Bar" is taken, mask 1 gives "Bar" once more
            // and mask 2 gives "bAr", which is the second one's spelling.
            if (mask == 0)
                variant = wanted;
            if (!taken(variant))
                return variant;
        }
        return {};
    }
    if (!taken(wanted))
        return wanted;
    // Counting starts at 2: when "New &Item" is taken, the next tried is "New &Item 2".
    for (int n = 2; n < 100000; ++n) {
        const std::string candidate = wanted + " " + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
    return {};
}

// The lowest whole number from 1 to 2000 that no row uses, or 0 when all are taken. A tag with a
// fraction blocks its whole part, so 7.5 makes 7 unavailable. Callers adding several rows must put
// each into the table before asking again.
double MenuDesign::freeTag(const MenuText& table) const
{
    std::set<int> used;
    for (int r = 0; r < int(table.rows.size()); ++r)
        if (const auto tag = number(text(table, r, m_f.tag)))
            used.insert(int(*tag));
    for (int tag = 1; tag <= 2000; ++tag)
        if (!used.count(tag))
            return tag;
    return 0;
}

// A container of -1 means the bar, and a position outside the siblings means the end. Answers the
// new row's number, or -1 when the container is no popup or no name is free. The new row goes to
// the end of the table, so the other rows keep their numbers.
int MenuDesign::addRow(int container, int position, Kind kind)
{
    if (m_f.parent < 0 || m_f.item < 0)
        return -1;
    if (container >= 0 && this->kind(container) != Kind::PopUp)
        return -1;
    const std::string parent = container >= 0 ? text(m_table, container, m_f.item) : std::string("Main");
    MenuText table = m_table;
    static const std::map<Kind, std::pair<const char*, const char*>> words {
        { Kind::PopUp, { "&New Menu", "Add menu" } },     { Kind::Item, { "New &Item", "Add item" } },
        { Kind::Separator, { "Separator", "Add separator" } }, { Kind::Bar, { "Bar", "Add column with a line" } },
        { Kind::Break, { "Break", "Add column" } },
    };
    const std::string item = uniqueItem(table, parent, words.at(kind).first, kind == Kind::PopUp);
    if (item.empty())
        return -1;
    MenuText::Row row;
    row.values.resize(table.fields.size());
    row.values[std::size_t(m_f.parent)] = parent;
    row.values[std::size_t(m_f.item)] = item;
    // The tag also makes the row an item: without a tag, a command or an Exec, kind() would take
    // it for an empty popup.
    if (kind == Kind::Item && m_f.tag >= 0) {
        if (const double tag = freeTag(table); tag > 0)
            row.values[std::size_t(m_f.tag)] = numberText(tag);
    }
    // In place among its neighbours: the orders say where, renumbering makes them whole.
    std::vector<int> siblings = rowsOf(table, parent);
    if (position < 0 || position > int(siblings.size()))
        position = int(siblings.size());
    table.rows.push_back(std::move(row));
    const int added = int(table.rows.size()) - 1;
    siblings.insert(siblings.begin() + position, added);
    // The orders are written before renumber() because that sorts by them, and a row without one
    // would land last. Inserting row 9 at position 1 of siblings 4 and 7 gives 4, 9, 7 with orders
    // 1, 2, 3.
    if (m_f.itemOrder >= 0)
        for (std::size_t i = 0; i < siblings.size(); ++i)
            table.rows[std::size_t(siblings[i])].values[std::size_t(m_f.itemOrder)] = numberText(double(i + 1));
    renumber(table);
    change(std::move(table), words.at(kind).second);
    return added;
}

// Places the copy right after the original and answers its row number, or -1. A popup's direct
// rows are copied too. A popup nested within is not copied: the copied row keeps its name, so both
// rows attach the same one.
int MenuDesign::duplicate(int row)
{
    if (row < 0 || row >= int(m_table.rows.size()))
        return -1;
    MenuText table = m_table;
    const std::string parent = text(table, row, m_f.parent);
    const bool popUp = kind(row) == Kind::PopUp;
    const std::string item = uniqueItem(table, parent, text(table, row, m_f.item), popUp);
    if (item.empty())
        return -1;
    MenuText::Row copy = table.rows[std::size_t(row)];
    copy.values[std::size_t(m_f.item)] = item;
    if (m_f.tag >= 0 && copy.values[std::size_t(m_f.tag)])
        copy.values[std::size_t(m_f.tag)] = numberText(freeTag(table));
    std::vector<int> siblings = rowsOf(table, parent);
    const auto at = std::find(siblings.begin(), siblings.end(), row);
    table.rows.push_back(copy);
    const int added = int(table.rows.size()) - 1;
    siblings.insert(at == siblings.end() ? siblings.end() : at + 1, added);
    if (popUp) {
        // The popup's rows come along, under the new popup, with tags of their own.
        const std::string old = text(m_table, row, m_f.item);
        for (int r : rowsOf(m_table, old)) {
            MenuText::Row inner = m_table.rows[std::size_t(r)];
            inner.values[std::size_t(m_f.parent)] = item;
            // Each inner row is added to the table before the next asks for a tag, so no two of
            // them are given the same free one. A row without a tag stays without.
            if (m_f.tag >= 0 && inner.values[std::size_t(m_f.tag)])
                inner.values[std::size_t(m_f.tag)] = numberText(freeTag(table));
            table.rows.push_back(std::move(inner));
        }
    }
    if (m_f.itemOrder >= 0)
        for (std::size_t i = 0; i < siblings.size(); ++i)
            table.rows[std::size_t(siblings[i])].values[std::size_t(m_f.itemOrder)] = numberText(double(i + 1));
    renumber(table);
    change(std::move(table), "Duplicate");
    return added;
}

void MenuDesign::remove(int row)
{
    if (row < 0 || row >= int(m_table.rows.size()))
        return;
    std::set<int> gone { row };
    // A popup goes with everything in it, unless another row attaches it too.
    std::function<void(int, int)> collect = [&](int r, int depth) {
        const std::string item = text(m_table, r, m_f.item);
        if (depth > menu::kMaxPopUpDepth || !isPopUpName(m_table, item))
            return;
        // Rows already marked for deletion do not count as attaching the popup. If another row
        // remains that does, the popup's rows stay in the table.
        for (int other = 0; other < int(m_table.rows.size()); ++other)
            if (other != r && !gone.count(other) && text(m_table, other, m_f.item) == item)
                return;
        // Marking a row before descending into it keeps a popup that contains itself from being
        // walked again.
        for (int inner : rowsOf(m_table, item))
            if (gone.insert(inner).second)
                collect(inner, depth + 1);
    };
    collect(row, 0);
    // The remaining rows close up, so row numbers taken before the deletion may mean other rows
    // afterwards.
    MenuText table = m_table;
    table.rows.clear();
    for (int r = 0; r < int(m_table.rows.size()); ++r)
        if (!gone.count(r))
            table.rows.push_back(m_table.rows[std::size_t(r)]);
    renumber(table);
    change(std::move(table), "Delete");
}

// The position counts the container's rows without the moved one, and one outside that range means
// the end. A move that changes nothing answers true but leaves no undo step.
bool MenuDesign::move(int row, int container, int position)
{
    if (row < 0 || row >= int(m_table.rows.size()) || (container >= 0 && kind(container) != Kind::PopUp))
        return false;
    // Not into itself, nor into a popup within it.
    for (int up = container; up >= 0; up = containerOf(up))
        if (up == row)
            return false;
    MenuText table = m_table;
    const std::string parent = container >= 0 ? text(table, container, m_f.item) : std::string("Main");
    const std::string from = text(table, row, m_f.parent);
    const bool sameParent = host::equalsIgnoreCase(parent, "Main") ? host::equalsIgnoreCase(from, "Main") : from == parent;
    if (!sameParent) {
        const std::string item = text(table, row, m_f.item);
        for (int r : rowsOf(table, parent))
            if (text(table, r, m_f.item) == item)
                return false; // the key would be taken
        table.rows[std::size_t(row)].values[std::size_t(m_f.parent)] = parent;
    }
    // Taken from the unchanged table, so a row coming from another popup is not yet among them;
    // one from the same popup is removed next. With siblings 3, 5, 8 and row 3 going to position
    // 1, the result is 5, 3, 8.
    std::vector<int> siblings = rowsOf(m_table, parent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), row), siblings.end());
    if (position < 0 || position > int(siblings.size()))
        position = int(siblings.size());
    siblings.insert(siblings.begin() + position, row);
    if (m_f.itemOrder >= 0)
        for (std::size_t i = 0; i < siblings.size(); ++i)
            table.rows[std::size_t(siblings[i])].values[std::size_t(m_f.itemOrder)] = numberText(double(i + 1));
    renumber(table);
    if (valuesDiffer(table))
        change(std::move(table), "Move");
    return true;
}

bool MenuDesign::valuesDiffer(const MenuText& table) const
{
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        if (r >= m_table.rows.size() || table.rows[r].values != m_table.rows[r].values)
            return true;
    return table.rows.size() != m_table.rows.size();
}

bool MenuDesign::moveBy(int row, int delta)
{
    const QModelIndex at = indexOfRow(row);
    if (!at.isValid())
        return false;
    // This is the place the row shall have afterwards, which is how move() counts, so going down
    // needs no correction. Beyond either end the answer is false, and the row never leaves its
    // popup.
    const int position = at.row() + delta;
    if (position < 0 || position >= rowCount(at.parent()))
        return false;
    return move(row, containerOf(row), position);
}

// Made on first use and kept until the table changes or releaseScratch() is called. The edited
// table is written to a temporary database for it, so unsaved edits can be checked without
// touching the application's tables. Throws host::Failure when any step of preparing the database
// fails.
host::Host* MenuDesign::scratchHost()
{
    if (m_scratch)
        return m_scratch.get();
    m_scratchDir = std::make_unique<QTemporaryDir>();
    if (!m_scratchDir->isValid())
        throw host::Failure(host::ErrorCode::DatabaseError, "Cannot make a temporary folder");
    const QString path = m_scratchDir->filePath("tables.db");
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails, and it must be closed; closing a
        // null one does nothing.
        sqlite3_close(db);
        throw host::Failure(host::ErrorCode::DatabaseError, "Cannot make a database in " + m_scratchDir->path().toStdString());
    }
    try {
        writeMenuTable(db, m_table);
    } catch (const MenuTextError& error) {
        // Errors in writing the table are turned into host::Failure, the type recheck() catches,
        // and the handle is closed on each way out.
        sqlite3_close(db);
        throw host::Failure(host::ErrorCode::DatabaseError, error.what());
    } catch (const std::exception& error) {
        sqlite3_close(db);
        throw host::Failure(host::ErrorCode::DatabaseError, error.what());
    }
    // Our own connection is closed before the host is given the file, so the two never hold it at
    // the same time.
    sqlite3_close(db);
    if (!m_responder)
        m_responder = std::make_unique<ScratchResponder>();
    host::HostOptions options(m_workDir.toStdString(), false, path.toStdString());
    m_scratch = std::make_unique<host::Host>(options);
    registerDeliverables(*m_scratch);
    m_scratch->setDialogResponder(m_responder.get());
    return m_scratch.get();
}

void MenuDesign::releaseScratch()
{
    // Only the host goes. The temporary folder stays until apply() or the next scratchHost()
    // replaces it.
    m_scratch.reset();
}

// Finds the row by Parent and Item, with exact letter case. Findings about no particular row, or
// whose row is not in the table, give -1; the report still holds them, but no row is marked.
int MenuDesign::rowOfFinding(const Finding& finding) const
{
    if (!finding.row)
        return -1;
    for (int r = 0; r < int(m_table.rows.size()); ++r)
        if (text(m_table, r, m_f.parent) == finding.row->parent && text(m_table, r, m_f.item) == finding.row->item)
            return r;
    return -1;
}

void MenuDesign::recheck()
{
    m_report = CheckReport {};
    m_checkError.clear();
    try {
        m_report = checkMenuTable(*scratchHost());
    } catch (const host::Failure& failure) {
        m_checkError = QString::fromStdString(failure.message());
    }
    // Sized anew even when the check could not run, so marks from an earlier check disappear and
    // m_checkError alone tells what happened.
    m_errorsOfRow.assign(m_table.rows.size(), 0);
    m_findingsOfRow.assign(m_table.rows.size(), {});
    for (const Finding& finding : m_report.findings) {
        const int row = rowOfFinding(finding);
        if (row < 0)
            continue;
        if (finding.severity == Finding::Severity::Error)
            ++m_errorsOfRow[std::size_t(row)];
        m_findingsOfRow[std::size_t(row)]
            << QString(finding.severity == Finding::Severity::Error ? "error: " : "warning: ") + QString::fromStdString(finding.message);
    }
    // One dataChanged covers rows under a single parent only, so the top level is announced here
    // and each popup's rows below. Without rows there is no range to announce.
    if (!m_nodes.empty() && m_nodes.size() > 1)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
    // Rows inside popups: a reset would close the view's popups, so each is told.
    for (std::size_t node = 1; node < m_nodes.size(); ++node)
        if (!m_nodes[node].children.empty()) {
            const QModelIndex parent = createIndex(m_nodes[node].position, 0, quintptr(node));
            emit dataChanged(index(0, 0, parent), index(int(m_nodes[node].children.size()) - 1, 0, parent));
        }
    emit checked();
}

// Answers Changed, with nothing marked as saved, when the stored table is no longer the one last
// read; the caller may then call again with overwrite. For Failed the reason is in m_saveError.
MenuDesign::SaveOutcome MenuDesign::save(bool overwrite)
{
    m_saveError.clear();
    try {
        auto tables = openTables();
        // The leading "::" means the global SaveOutcome that saveMenuTable() answers, as this
        // class has one of the same name.
        if (saveMenuTable(*tables, m_read, m_table, overwrite) == ::SaveOutcome::Changed)
            return SaveOutcome::Changed;
        // What is there now is what the next save compares with.
        m_read = readMenuTableToEdit(*tables);
    } catch (const host::Failure& failure) {
        m_saveError = QString::fromStdString(failure.message());
        return SaveOutcome::Failed;
    } catch (const std::exception& error) {
        m_saveError = QString::fromStdString(error.what());
        return SaveOutcome::Failed;
    }
    // Marks this point of the undo stack as the saved one: a later edit or an undo makes the table
    // count as modified, and returning here makes it clean again.
    m_undo.setClean();
    return SaveOutcome::Saved;
}
