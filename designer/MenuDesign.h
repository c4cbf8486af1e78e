#pragma once

#include "MenuCheck.h"
#include "MenuTable.h"

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace host {
class Database;
class Host;
}

// The menu table of an application as the designer edits it: the bar's tree (popups
// and what they hold, in the bar's order), each row's fields, edits that can be undone,
// the check's findings for the table as it stands, and saving it whole.
//
// The tree has one column. A node is a row of the table; its children are the rows of
// the popup its Item names. Rows that no popup on the bar reaches stand at the end of
// the top level, so that nothing of the table is hidden. Every change resets the model
// (a menu is small) and is one step on the undo stack.
class MenuDesign : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { PopUp, Item, Separator, Bar, Break };
    enum Role {
        RowRole = Qt::UserRole + 1, // the row's number in table()
        KindRole,                   // Kind, as int
        ErrorsRole,                 // how many errors the check finds on the row
        FindingsRole,               // the row's findings, one line each
    };

    // The application in workDir; serverUrl: its tables on that PostgreSQL server,
    // whatever the folder says.
    explicit MenuDesign(QString workDir, QString serverUrl = {}, QObject* parent = nullptr);
    ~MenuDesign() override;

    // Reads the table; empty, or what stopped it. The undo stack starts anew.
    QString load();
    const QString& workDir() const { return m_workDir; }
    const QString& serverUrl() const { return m_serverUrl; }
    // Where the table is, for the window's title and messages.
    QString location() const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

    const MenuText& table() const { return m_table; }
    int rowOf(const QModelIndex& index) const;
    QModelIndex indexOfRow(int row) const;
    Kind kind(int row) const;
    // The popup row whose popup holds row; -1 on the bar (or for a row no popup reaches).
    int containerOf(int row) const;

    // A field's value; a null QString for a blank (NULL).
    QString value(int row, const QString& field) const;
    // Sets a field; an empty text makes it blank. A popup's new Item text goes to its
    // rows' Parent too, so that they stay in it. False when the field does not exist
    // or the value is already so.
    bool setValue(int row, const QString& field, const QString& value);

    // Adds a row of that kind into the popup container (-1: the bar) at position among
    // its rows (-1: last), orders renumbered. Answers the new row's number, or -1 when
    // its Item text cannot be made unique.
    int addRow(int container, int position, Kind kind);
    // A copy of the row (a popup with copies of its rows) right after it, under new
    // texts where the key needs them and new tags; the new row's number.
    int duplicate(int row);
    // Removes the row, a popup with everything in it.
    void remove(int row);
    // Moves the row to position among the rows of container (-1: the bar), orders
    // renumbered. False when it cannot go there (into itself).
    bool move(int row, int container, int position);
    // One step up or down among its neighbours.
    bool moveBy(int row, int delta);

    QUndoStack* undoStack() { return &m_undo; }
    // Whether there are changes that are not saved.
    bool modified() const { return !m_undo.isClean(); }

    // The check of the table as it stands, run anew after each change (at once, or
    // when recheck() is called with a delay set by the window).
    const CheckReport& report() const { return m_report; }
    // Why the check could not run; empty when it ran.
    const QString& checkError() const { return m_checkError; }
    int errorCount() const { return m_report.count(Finding::Severity::Error); }
    // The row of a finding; -1 for the table itself.
    int rowOfFinding(const Finding& finding) const;
    void recheck();
    void setAutoCheck(bool on) { m_autoCheck = on; }

    // A host on the table as it stands (written to a database of its own, the
    // folder's files beside it), with the application's code registered: for the
    // check, the preview and the access matrix. Valid until the next change.
    host::Host* scratchHost();
    host::Host* scratchHostIfAny() const { return m_scratch.get(); }
    // Ends the scratch host (and what shows of it) now.
    void releaseScratch();

    enum class SaveOutcome { Saved, Changed, Failed };
    // Writes the table whole. Changed, with nothing written, when another writer
    // changed it since it was read (overwrite writes anyway); Failed with saveError().
    SaveOutcome save(bool overwrite = false);
    const QString& saveError() const { return m_saveError; }

signals:
    // After every change of the table, load and undo included.
    void tableChanged();
    void checked();

private:
    struct Node {
        int row = -1;    // -1: the root
        int parent = 0;  // node
        int position = 0;
        std::vector<int> children;
    };
    struct Fields {
        int parent = -1, item = -1, parentOrder = -1, itemOrder = -1, constant = -1, state = -1, keys = -1, exec = -1,
            multi = -1, security = -1, lib = -1, param = -1, tag = -1;
    };
    friend class TableChange;
    void apply(const MenuText& table);
    void change(MenuText table, const QString& what, int mergeId = -1);
    void rebuild();
    void findFields();
    std::unique_ptr<host::Database> openTables() const;
    // Rows of the popup named name, in their order; for "Main" the bar's.
    std::vector<int> rowsOf(const MenuText& table, const std::string& name) const;
    static std::string trimmed(const MenuText::Value& value);
    std::string text(const MenuText& table, int row, int field) const;
    void renumber(MenuText& table) const;
    std::string uniqueItem(const MenuText& table, const std::string& parent, const std::string& wanted, bool popUp) const;
    double freeTag(const MenuText& table) const;
    bool valuesDiffer(const MenuText& table) const;
    bool isPopUpName(const MenuText& table, const std::string& name) const;

    QString m_workDir, m_serverUrl;
    EditedTable m_read;
    MenuText m_table;
    Fields m_f;
    std::vector<Node> m_nodes;
    std::vector<int> m_nodeOfRow;
    QUndoStack m_undo;
    CheckReport m_report;
    QString m_checkError;
    std::vector<int> m_errorsOfRow;
    std::vector<QStringList> m_findingsOfRow;
    bool m_autoCheck = true;
    QString m_saveError;
    std::unique_ptr<QTemporaryDir> m_scratchDir;
    std::unique_ptr<host::Host> m_scratch;
    std::unique_ptr<class ScratchResponder> m_responder;
};
