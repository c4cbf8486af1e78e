/*
 * Lets a user edit an application's menu table as a tree of rows, and shows what a check finds in
 * it, the bar a code string gets and the items each code string sees. Edits go through m_design: a
 * field's signal reaches edit(), and the model's tableChanged restores the selected row and starts
 * the check's timer. checkNow() then refreshes findings, preview and access table, the last two
 * from the model's scratch host. Two states steer this: m_filling keeps the filling of fields from
 * counting as typing, and m_previewCode is null while the user has the preview closed.
 */
#include "DesignerWindow.h"

#include "AccessMatrix.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "MenuRules.h"
#include "NewApplication.h"
#include "host/Constants.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

// Gives a null QChar for whatever is not exactly one letter A to Z: no design.json, one over 65536
// bytes, text that is not JSON, a missing key. The value is put in upper case first, so "d" gives
// D, while "DE" and "4" give null.
QChar designerLetter(const QString& workDir)
{
    QFile file(QDir(workDir).filePath("design.json"));
    if (!QFileInfo(file).isFile() || file.size() > 65536 || !file.open(QIODevice::ReadOnly))
        return {};
    const QString letter = QJsonDocument::fromJson(file.readAll()).object().value("designerLetter").toString().toUpper();
    if (letter.size() != 1 || letter[0] < u'A' || letter[0] > u'Z')
        return {};
    return letter[0];
}

// Without users everybody may design. With users, a null designer letter lets nobody in; otherwise
// the user's code string must hold the letter in either case: letter D is found in "abd" but not
// in "abc".
bool mayDesign(const DesignAccess& access)
{
    if (!access.hasUsers)
        return true;
    return !access.designerLetter.isNull() && access.codeString.contains(access.designerLetter, Qt::CaseInsensitive);
}

namespace {

QString kindName(MenuDesign::Kind kind)
{
    switch (kind) {
    case MenuDesign::Kind::PopUp: return "Menu";
    case MenuDesign::Kind::Item: return "Item";
    case MenuDesign::Kind::Separator: return "Separator";
    case MenuDesign::Kind::Bar: return "Column with a line";
    case MenuDesign::Kind::Break: return "Column";
    }
    return {};
}

// Not shown gives an empty text, so that the access table stays blank there; fillAccess puts the
// words "not shown" in the cell's accessible text instead.
QString cellText(Cell cell)
{
    switch (cell) {
    case Cell::Shown: return "shown";
    case Cell::Disabled: return "disabled";
    case Cell::Grayed: return "grayed";
    case Cell::NotShown: break;
    }
    return "";
}

// A combo box whose text is what the field holds, a choice of the known values or any
// text typed.
QComboBox* choiceBox(const QString& name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // Text typed and ended with Enter is not added to the list, which setChoices alone fills.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setAccessibleName(name);
    return box;
}

// Refills a box without telling its listeners. The text is set last because adding items to an
// empty box makes the first one current; set last, a value that is not among the choices still
// stands in the field.
void setChoices(QComboBox* box, const QStringList& choices, const QString& current)
{
    // Clearing, adding and setting the text would each emit editTextChanged, which buildEditor
    // connects to edit(); unblocked, a refill could write a passing value into the table.
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(choices);
    box->setEditText(current);
}

} // namespace

DesignerWindow::DesignerWindow(const QString& workDir, const QString& serverUrl, QWidget* parent)
    : QMainWindow(parent), m_design(new MenuDesign(workDir, serverUrl, this))
{
    setWindowTitle("Menu Designer");
    setAccessibleName("Menu Designer");
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The check runs once typing pauses, not on every key.
    m_design->setAutoCheck(false);
    m_checkTimer = new QTimer(this);
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(300);
    // tableChanged starts the timer anew on each change, so the check runs 300 ms after the last
    // one: changes at 0, 100 and 200 ms give one check at 500 ms.
    connect(m_checkTimer, &QTimer::timeout, this, &DesignerWindow::checkNow);

    auto* splitter = new QSplitter(this);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* treeLabel = new QLabel("&Menu rows", left);
    m_tree = new QTreeView(left);
    m_tree->setAccessibleName("Menu rows");
    m_tree->setAccessibleDescription("The bar's menus and their rows, in the bar's order");
    treeLabel->setBuddy(m_tree);
    m_tree->setModel(m_design);
    m_tree->setHeaderHidden(true);
    m_tree->setDragDropMode(QAbstractItemView::InternalMove);
    m_tree->setDefaultDropAction(Qt::MoveAction);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    leftLayout->addWidget(treeLabel);
    leftLayout->addWidget(m_tree, 3);
    auto* findingsLabel = new QLabel("F&indings", left);
    m_findings = new QListWidget(left);
    m_findings->setAccessibleName("Findings");
    m_findings->setAccessibleDescription("What the check finds in the table; choose one to go to its row");
    findingsLabel->setBuddy(m_findings);
    leftLayout->addWidget(findingsLabel);
    leftLayout->addWidget(m_findings, 1);
    // Activating a finding also moves the keyboard to the tree, while the click handler below
    // leaves the focus in the list. A negative row marks a finding that belongs to no row, and
    // there is then nothing to select.
    connect(m_findings, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const int row = item->data(Qt::UserRole).toInt();
        if (row >= 0) {
            selectRow(row);
            m_tree->setFocus();
        }
    });
    connect(m_findings, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = item->data(Qt::UserRole).toInt();
        if (row >= 0)
            selectRow(row);
    });

    buildEditor();
    // A splitter takes a new child as its next pane, so this must stand after the left pane and
    // before the tabs are made: the stretch factors and sizes below go by that order.
    m_editor->setParent(splitter);

    auto* tabs = new QTabWidget(splitter);
    tabs->setAccessibleName("Preview and access");
    auto* preview = new QWidget(tabs);
    m_previewLayout = new QVBoxLayout(preview);
    auto* codeRow = new QHBoxLayout;
    auto* codeLabel = new QLabel("&Code string:", preview);
    m_code = new QLineEdit(preview);
    m_code->setAccessibleName("Code string of the preview");
    codeLabel->setBuddy(m_code);
    auto* showButton = new QPushButton("Sho&w", preview);
    showButton->setAccessibleName("Show the bar for the code string");
    codeRow->addWidget(codeLabel);
    codeRow->addWidget(m_code, 1);
    codeRow->addWidget(showButton);
    m_previewLayout->addLayout(codeRow);
    m_previewLayout->addStretch(1);
    connect(showButton, &QPushButton::clicked, this, [this] { showPreview(m_code->text(), true); });
    connect(m_code, &QLineEdit::returnPressed, this, [this] { showPreview(m_code->text(), true); });
    auto* previewNote = new QLabel("The bar shows in the window \"Preview\" beside this one, drawn by the desktop's own "
                                   "bar: open its menus there. A choice only says what it would run.", preview);
    previewNote->setWordWrap(true);
    m_previewLayout->addWidget(previewNote);
    tabs->addTab(preview, "&Preview");
    m_access = new QTableWidget(tabs);
    m_access->setAccessibleName("Access: which items each code string sees");
    m_access->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabs->addTab(m_access, "&Access");
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 3);
    splitter->setSizes({ 330, 330, 440 });
    // The preview's desktop asks for more room than it needs: the tree keeps its share.
    splitter->setChildrenCollapsible(false);
    left->setMinimumWidth(260);
    setCentralWidget(splitter);

    m_summary = new QLabel(this);
    m_summary->setAccessibleName("Check summary");
    statusBar()->addPermanentWidget(m_summary);

    buildMenus();
    connect(m_design, &MenuDesign::tableChanged, this, &DesignerWindow::tableChanged);
    // A model reset drops the view's current index, so the row number is taken just before it;
    // tableChanged selects that row again.
    connect(m_design, &MenuDesign::modelAboutToBeReset, this, [this] { m_selected = currentRow(); });
    // Must come after setModel(), which gives the tree a new selection model; a connection to the
    // earlier one would not follow the selection.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { fillEditor(); });
    connect(m_design->undoStack(), &QUndoStack::cleanChanged, this, &DesignerWindow::updateTitle);

    m_loadError = m_design->load();
    if (!m_loadError.isEmpty())
        statusBar()->showMessage(m_loadError);
    // The bar for a user without codes, from the start; the check shows it anew.
    m_previewCode = "";
    checkNow();
    // Stands before the first selectRow() below because filling the editor lists the libraries and
    // methods out of m_compiled.
    readCompiledLibraries();
    if (m_design->rowCount() > 0)
        selectRow(m_design->rowOf(m_design->index(0, 0)));
    resize(1100, 640);
}

DesignerWindow::~DesignerWindow()
{
    // The preview shows the scratch host's desktop: it goes with its host, not with
    // this window.
    if (m_previewDesktop) {
        m_previewDesktop->hide();
        // Without a parent the desktop is no longer among the children that the window's own
        // destructor deletes.
        m_previewDesktop->setParent(nullptr);
    }
    m_design->releaseScratch();
}

QWidget* DesignerWindow::previewDesktop() const { return m_previewDesktop; }

// Builds the menu bar. The actions on rows work on currentRow() at the time they are triggered and
// mostly end in selectRow(), so that tree and editor show the row acted on.
void DesignerWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    QAction* newApp = file->addAction("&New Application...");
    connect(newApp, &QAction::triggered, this, [this] {
        const QString folder = QFileDialog::getSaveFileName(this, "New Application", QDir::homePath(), QString(), nullptr,
                                                            QFileDialog::ShowDirsOnly);
        if (folder.isEmpty())
            return;
        if (const QString error = newApplication(folder); !error.isEmpty())
            ask("New Application", error, QMessageBox::Ok);
    });
    QAction* saveAction = file->addAction("&Save");
    saveAction->setShortcut(QKeySequence::Save);
    connect(saveAction, &QAction::triggered, this, [this] { save(); });
    QAction* reloadAction = file->addAction("&Reload");
    reloadAction->setShortcut(QKeySequence::Refresh);
    connect(reloadAction, &QAction::triggered, this, [this] {
        // The question is put only when there are unsaved changes, and any answer but Yes, a
        // closed box included, keeps them.
        if (m_design->modified()
            && ask("Menu Designer", "Reload the table and lose the changes not saved?", QMessageBox::Yes | QMessageBox::No)
                != QMessageBox::Yes)
            return;
        reload();
    });
    file->addSeparator();
    QAction* closeAction = file->addAction("&Close");
    closeAction->setShortcut(QKeySequence::Close);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu("&Edit");
    // Undo and redo work on the model's own stack, the same one whose clean state updates the
    // title.
    QAction* undo = m_design->undoStack()->createUndoAction(this, "&Undo");
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = m_design->undoStack()->createRedoAction(this, "&Redo");
    redo->setShortcut(QKeySequence::Redo);
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    // The kind is captured by value in each action's handler, so one add() serves the five kinds.
    const auto addKind = [this, edit](const QString& text, MenuDesign::Kind kind, const QKeySequence& key) {
        QAction* action = edit->addAction(text);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [this, kind] { add(kind); });
    };
    addKind("Add &Menu", MenuDesign::Kind::PopUp, QKeySequence("Ctrl+Shift+M"));
    addKind("Add &Item", MenuDesign::Kind::Item, QKeySequence("Ctrl+Shift+I"));
    addKind("Add &Separator", MenuDesign::Kind::Separator, QKeySequence("Ctrl+Shift+S"));
    addKind("Add &Column", MenuDesign::Kind::Break, QKeySequence());
    addKind("Add Column with a &Line", MenuDesign::Kind::Bar, QKeySequence());
    QAction* duplicate = edit->addAction("&Duplicate");
    duplicate->setShortcut(QKeySequence("Ctrl+D"));
    connect(duplicate, &QAction::triggered, this, [this] {
        if (const int row = m_design->duplicate(currentRow()); row >= 0)
            selectRow(row);
    });
    QAction* remove = edit->addAction("De&lete");
    remove->setShortcut(QKeySequence::Delete);
    // Delete in a text field deletes text, not the row.
    remove->setShortcutContext(Qt::WidgetShortcut);
    // With a widget shortcut the key works while a widget that holds the action has the focus, so
    // the tree must be given the action as well as the menu.
    m_tree->addAction(remove);
    connect(remove, &QAction::triggered, this, [this] {
        const int row = currentRow();
        if (row < 0)
            return;
        // Must be asked before remove(), after which the row number no longer stands for this row.
        const int container = m_design->containerOf(row);
        m_design->remove(row);
        // Taking a row out lowers the numbers after it by one: with row 3 removed, a container at
        // 7 is now at 6 and one at 2 stays at 2. A row that lay in no menu has a negative
        // container, and the selection then goes to the first row of the tree.
        if (container >= 0 && container < int(m_design->table().rows.size()))
            selectRow(container > row ? container - 1 : container);
        else if (m_design->rowCount() > 0)
            selectRow(m_design->rowOf(m_design->index(0, 0)));
    });
    edit->addSeparator();
    // A move changes the place among the siblings by delta. Selecting the same row number
    // afterwards counts on the row keeping its number in the table through the move.
    const auto moveAction = [this, edit](const QString& text, const QKeySequence& key, int delta) {
        QAction* action = edit->addAction(text);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [this, delta] {
            const int row = currentRow();
            if (m_design->moveBy(row, delta))
                selectRow(row);
        });
    };
    moveAction("Move &Up", QKeySequence("Alt+Up"), -1);
    moveAction("Move Do&wn", QKeySequence("Alt+Down"), 1);
    QAction* out = edit->addAction("Move &Out of Its Menu");
    out->setShortcut(QKeySequence("Alt+Left"));
    connect(out, &QAction::triggered, this, [this] {
        const int row = currentRow();
        const int container = m_design->containerOf(row);
        // A row that lies in no menu has nothing to be moved out of.
        if (container < 0)
            return;
        // The row lands directly after the menu it leaves, in that menu's own container: if the
        // menu stands at place 2 among its siblings, the row goes to place 3.
        const QModelIndex at = m_design->indexOfRow(container);
        if (m_design->move(row, m_design->containerOf(container), at.row() + 1))
            selectRow(row);
    });
    QAction* in = edit->addAction("Move Into the Menu &Above");
    in->setShortcut(QKeySequence("Alt+Right"));
    connect(in, &QAction::triggered, this, [this] {
        const int row = currentRow();
        const QModelIndex at = m_design->indexOfRow(row);
        // The first row among its siblings has none above it, and with no row chosen the index is
        // invalid.
        if (!at.isValid() || at.row() == 0)
            return;
        // The sibling above is found in the tree's order and turned back into a table row, as the
        // two orders need not agree. The move is made only when that sibling is a menu, with
        // position -1, the value add() also passes to put a row into a menu.
        const int above = m_design->rowOf(at.siblingAtRow(at.row() - 1));
        if (m_design->kind(above) == MenuDesign::Kind::PopUp && m_design->move(row, above, -1))
            selectRow(row);
    });

    QMenu* check = menuBar()->addMenu("&Check");
    QAction* next = check->addAction("&Next Finding");
    next->setShortcut(QKeySequence("F8"));
    connect(next, &QAction::triggered, this, [this] {
        if (m_findings->count() == 0)
            return;
        // Goes round: with three findings, place 2 is followed by (2 + 1) % 3 = 0. With none
        // chosen yet the current row is -1, which gives the first.
        const int at = (m_findings->currentRow() + 1) % m_findings->count();
        m_findings->setCurrentRow(at);
        // Making a list row current neither clicks nor activates it, so the handlers set in the
        // constructor do not run and the table row has to be selected here.
        if (const int row = m_findings->item(at)->data(Qt::UserRole).toInt(); row >= 0)
            selectRow(row);
    });
    QAction* previewAction = check->addAction("Show the &Preview");
    previewAction->setShortcut(QKeySequence("F9"));
    connect(previewAction, &QAction::triggered, this, [this] { showPreview(m_code->text(), true); });
    QAction* access = check->addAction("&Who Sees What");
    connect(access, &QAction::triggered, this, &DesignerWindow::fillAccess);
}

// Makes one field for each column of a menu row and connects it to edit(). Several fields write
// the same column "Param": file and title together for a form, the method for a method, the plain
// field for the rest; fillEditor() shows those that fit the row's Exec. The widget is made without
// a parent, and the constructor then puts it into the splitter.
void DesignerWindow::buildEditor()
{
    m_editor = new QWidget;
    m_editor->setAccessibleName("Row editor");
    m_form = new QFormLayout(m_editor);
    m_kindLabel = new QLabel(m_editor);
    m_kindLabel->setAccessibleName("Kind of row");
    m_form->addRow("Kind:", m_kindLabel);

    const auto line = [this](const QString& label, const QString& name, const QString& field) {
        auto* lineEdit = new QLineEdit(m_editor);
        lineEdit->setAccessibleName(name);
        m_form->addRow(label, lineEdit);
        // textEdited comes from the user's typing and not from setText(), so filling these fields
        // writes nothing back.
        connect(lineEdit, &QLineEdit::textEdited, this, [this, field](const QString& text) { edit(field, text); });
        return lineEdit;
    };
    m_text = line("&Text:", "Text", "Item");
    m_text->setToolTip("The letter after & is the one that opens or chooses it with Alt; && is an ampersand.");
    m_keys = new QKeySequenceEdit(m_editor);
    m_keys->setAccessibleName("Accelerator keys");
    auto* keysRow = new QHBoxLayout;
    keysRow->addWidget(m_keys, 1);
    auto* clearKeys = new QPushButton("No &Keys", m_editor);
    clearKeys->setAccessibleName("Clear the accelerator keys");
    keysRow->addWidget(clearKeys);
    m_form->addRow("&Keys:", keysRow);
    // The form makes no buddy for a row that holds a layout, so Alt with the label's letter would
    // lead nowhere without this.
    if (auto* label = qobject_cast<QLabel*>(m_form->labelForField(keysRow)))
        label->setBuddy(m_keys);
    // The portable text does not depend on the platform's or the language's key names, and
    // fillEditor() reads it back in the same format. It is written when the entry of keys ends,
    // not at each key pressed.
    connect(m_keys, &QKeySequenceEdit::editingFinished, this,
            [this] { edit("Accelerator keys", m_keys->keySequence().toString(QKeySequence::PortableText)); });
    // Clearing the field from code does not count as the end of an entry, so the empty value is
    // written here explicitly.
    connect(clearKeys, &QPushButton::clicked, this, [this] {
        m_keys->clear();
        edit("Accelerator keys", QString());
    });
    m_state = choiceBox("Initial state", m_editor);
    m_form->addRow("Initial &state:", m_state);
    m_state->setToolTip("D disabled, G grayed, H highlighted, C checked; blank: enabled");
    connect(m_state, &QComboBox::editTextChanged, this, [this](const QString& text) { edit("Initial state", text); });
    m_security = line("Securit&y code:", "Security code", "Security");
    m_security->setToolTip("The row shows for a user whose code string holds this code; blank: for everyone");
    m_constant = choiceBox("Host constant", m_editor);
    m_form->addRow("Host c&onstant:", m_constant);
    connect(m_constant, &QComboBox::editTextChanged, this, [this](const QString& text) { edit("Host constant", text); });
    m_exec = new QComboBox(m_editor);
    m_exec->setAccessibleName("Exec");
    m_exec->addItems({ "", "Form", "Method" });
    m_form->addRow("&Exec:", m_exec);
    // The choice decides which fields fit the row, so the editor is filled again right after the
    // value is written. That does not come back here, because fillEditor() blocks this box's
    // signals.
    connect(m_exec, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        edit("Exec", text);
        fillEditor();
    });
    m_formFile = choiceBox("Form file", m_editor);
    m_form->addRow("&Form:", m_formFile);
    // File and title share one column, so a change to either writes both, joined by formParam().
    connect(m_formFile, &QComboBox::editTextChanged, this, [this] { edit("Param", formParam()); });
    m_formTitle = new QLineEdit(m_editor);
    m_formTitle->setAccessibleName("Window title");
    m_form->addRow("Window tit&le:", m_formTitle);
    connect(m_formTitle, &QLineEdit::textEdited, this, [this] { edit("Param", formParam()); });
    m_multi = new QCheckBox("Open another window each time", m_editor);
    m_multi->setAccessibleName("Multiple instances");
    m_form->addRow("", m_multi);
    connect(m_multi, &QCheckBox::toggled, this, [this](bool on) { edit("Multi_Instance?", on ? "Y" : ""); });
    m_library = choiceBox("Library", m_editor);
    m_form->addRow("Li&brary:", m_library);
    // The methods offered follow the library while its name is being typed. The method text is
    // kept, and as setChoices blocks the signals, "Param" is not written by this.
    connect(m_library, &QComboBox::editTextChanged, this, [this](const QString& text) {
        edit("Lib", text);
        setChoices(m_method, methodsOf(text), m_method->currentText());
    });
    m_method = choiceBox("Method", m_editor);
    m_form->addRow("&Method:", m_method);
    connect(m_method, &QComboBox::editTextChanged, this, [this](const QString& text) { edit("Param", text); });
    m_param = line("&Param:", "Param", "Param");
    m_tag = line("Menu t&ag:", "Menu tag", "Menu tag");
    m_tag->setToolTip("The item's number, 1 to 2000: the menu id is UserMenu plus the tag");
}

// Installed on the preview's desktop by showPreview(). Returning true stops the close event here,
// before the desktop itself gets it; other events pass on untouched.
bool DesignerWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the preview hides it: a desktop's close would end its host.
    if (watched == m_previewDesktop && event->type() == QEvent::Close) {
        event->ignore();
        // The desktop is only hidden, so it can be shown again. The null code set next tells
        // checkNow() to leave it hidden, until Show or F9 gives a code anew.
        m_previewDesktop->hide();
        // Until it is asked for again.
        m_previewCode = QString();
        activateWindow();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// The window stays open on Cancel and also when Save was chosen but save() did not write the
// table: a refused question, a reload or a failure there must not end in the loss of the changes.
void DesignerWindow::closeEvent(QCloseEvent* event)
{
    if (m_design->modified()) {
        const auto answer = ask("Menu Designer", "Save the changes to the menu table?",
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !save())) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

// When m_ask is set it answers in place of a dialog, so each question in this class has to go
// through here to be answerable without one. A set of buttons with Reset in it is taken as the
// save conflict: there Save means overwrite, while in the closing question it keeps its usual
// label.
QMessageBox::StandardButton DesignerWindow::ask(const QString& caption, const QString& text,
                                                QMessageBox::StandardButtons buttons)
{
    if (m_ask)
        return m_ask(caption, text, buttons);
    QMessageBox box(QMessageBox::Question, caption, text, buttons, this);
    // The conflict's answers say what they do.
    if (buttons.testFlag(QMessageBox::Reset)) {
        box.button(QMessageBox::Reset)->setText("&Reload");
        if (QAbstractButton* save = box.button(QMessageBox::Save))
            save->setText("&Overwrite");
    }
    return QMessageBox::StandardButton(box.exec());
}

// A table row number, not a place in the tree. Callers take a negative number as no row chosen.
int DesignerWindow::currentRow() const { return m_design->rowOf(m_tree->currentIndex()); }

// A number the model has no index for, such as -1, leaves the selection as it is.
void DesignerWindow::selectRow(int row)
{
    const QModelIndex at = m_design->indexOfRow(row);
    if (!at.isValid())
        return;
    m_tree->setCurrentIndex(at);
    m_tree->scrollTo(at);
    // Setting the current index fills the editor through currentChanged, but not when the index is
    // already current; this call covers a value that changed in the row that stays selected, as
    // after an undo.
    fillEditor();
}

void DesignerWindow::updateTitle()
{
    setWindowTitle(QString("Menu Designer") + (m_design->modified() ? " *" : ""));
    setWindowModified(m_design->modified());
}

// A failed load is told to the user, and the check and the selection are still brought in line
// with what the model holds then.
void DesignerWindow::reload()
{
    if (const QString error = m_design->load(); !error.isEmpty())
        ask("Menu Designer", "The table cannot be read: " + error, QMessageBox::Ok);
    checkNow();
    if (m_design->rowCount() > 0)
        selectRow(m_design->rowOf(m_design->index(0, 0)));
}

// Runs after each change of the table, whether typed, undone or loaded. A reset leaves a tree
// collapsed and without a current row, so both are put back here, and the costly check is left to
// the timer.
void DesignerWindow::tableChanged()
{
    m_tree->expandAll();
    if (m_selected >= 0)
        selectRow(m_selected);
    updateTitle();
    m_checkTimer->start();
}

// Runs at once, for the timer as for callers that need a fresh result, such as save(). The steps
// go in this order because the findings list reads the report that recheck() makes.
void DesignerWindow::checkNow()
{
    // A check still waiting would only repeat this one.
    m_checkTimer->stop();
    m_design->recheck();
    fillFindings();
    m_tree->viewport()->update();
    // Null and empty differ here: an empty code is a user without codes, whose bar is shown, while
    // null means that the preview is closed. Only in the second case is the access table filled
    // directly, as showPreview() does it as its own last step.
    if (!m_previewCode.isNull())
        showPreview(m_previewCode);
    else
        fillAccess();
}

// Each list item carries in UserRole the table row it leads to, or a negative number when there is
// none; the click, activation and F8 handlers rely on that.
void DesignerWindow::fillFindings()
{
    m_findings->clear();
    int errors = 0, warnings = 0;
    // A check that could not be made counts as one error, so the summary does not read as if
    // nothing were wrong.
    if (!m_design->checkError().isEmpty()) {
        auto* item = new QListWidgetItem("The table cannot be checked: " + m_design->checkError(), m_findings);
        item->setData(Qt::UserRole, -1);
        ++errors;
    }
    for (const Finding& finding : m_design->report().findings) {
        const bool error = finding.severity == Finding::Severity::Error;
        (error ? errors : warnings)++;
        const int row = m_design->rowOfFinding(finding);
        QString where = "the table";
        // A finding without a row concerns the table as a whole; one with a row is named by the
        // pair of parent and item.
        if (finding.row)
            where = "(\"" + QString::fromStdString(finding.row->parent) + "\", \"" + QString::fromStdString(finding.row->item) + "\")";
        const QString text = QString(error ? "Error" : "Warning") + ", " + where + ": " + QString::fromStdString(finding.message);
        auto* item = new QListWidgetItem(text, m_findings);
        item->setData(Qt::UserRole, row);
        item->setData(Qt::AccessibleTextRole, text);
        if (!finding.fix.empty())
            item->setToolTip(QString::fromStdString(finding.fix));
        item->setIcon(style()->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning));
    }
    // The ending follows each number on its own: one error and no warnings give "1 error, 0
    // warnings".
    m_summary->setText(QString("%1 error%2, %3 warning%4")
                           .arg(errors).arg(errors == 1 ? "" : "s").arg(warnings).arg(warnings == 1 ? "" : "s"));
}

// Only the last suffix is cut off, so "order.new.form" is offered as "order.new". The folder is
// read on each call, and files added while the designer runs appear the next time the editor is
// filled.
QStringList DesignerWindow::formFiles() const
{
    QStringList names;
    for (const QFileInfo& file : QDir(m_design->workDir()).entryInfoList({ "*.form" }, QDir::Files, QDir::Name))
        names << file.completeBaseName();
    return names;
}

void DesignerWindow::readCompiledLibraries()
{
    // The application's compiled code is what the executable registers: the same for
    // every table, so read once.
    host::Host* scratch = nullptr;
    try {
        scratch = m_design->scratchHost();
    } catch (const host::Failure&) {
        // m_compiled then stays empty, and the editor offers the scripts of the folder alone.
        return;
    }
    for (const auto& [name, factory] : scratch->d().libraryFactories) {
        QStringList methods;
        // A library made only to read its methods' names: compiled code declares them
        // in its constructor.
        if (std::unique_ptr<host::LibraryCode> code = factory(*scratch))
            for (const std::string& method : code->methodNames())
                methods << QString::fromStdString(method);
        // Entered even when the factory gives no object: the library is then offered with an empty
        // list of methods.
        m_compiled.emplace(QString::fromStdString(name), methods);
    }
}

// Compiled libraries come first, then the folder's scripts.
QStringList DesignerWindow::libraries() const
{
    QStringList names;
    for (const auto& [name, methods] : m_compiled)
        names << name;
    for (const QFileInfo& file : QDir(m_design->workDir()).entryInfoList({ "*.js" }, QDir::Files, QDir::Name)) {
        // A form's code is a script too: only those that no form names are libraries.
        const QString name = file.completeBaseName();
        // orders.js beside orders.form is left out, and so is tools.js when a library TOOLS is
        // already in the list, since names are compared without regard to case.
        if (!QFileInfo::exists(QDir(m_design->workDir()).filePath(name + ".form")) && !names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}

// A compiled library goes before a script of the same name. Otherwise the methods are searched in
// the script's text without running it; a script that cannot be opened, or one of 4 MB or more,
// gives an empty list, and a method can still be typed.
QStringList DesignerWindow::methodsOf(const QString& library) const
{
    QStringList methods;
    if (library.isEmpty())
        return methods;
    if (auto compiled = m_compiled.find(library.toUpper()); compiled != m_compiled.end())
        return compiled->second;
    QFile script(QDir(m_design->workDir()).filePath(library + ".js"));
    if (script.size() < 4 * 1024 * 1024 && script.open(QIODevice::ReadOnly)) {
        // Takes functions that start at the very beginning of a line: "function print(" gives
        // print, while an indented or nested one is passed over. With the multiline option ^
        // matches at every line, not just at the start of the text.
        static const QRegularExpression function("^function\\s+([A-Za-z_$][A-Za-z0-9_$]*)\\s*\\(",
                                                 QRegularExpression::MultilineOption);
        const QString text = QString::fromUtf8(script.readAll());
        for (auto match = function.globalMatch(text); match.hasNext();)
            methods << match.next().captured(1);
    }
    return methods;
}

// The bar is written even without a title: ORDERS and "Order entry" give "ORDERS|Order entry",
// ORDERS alone gives "ORDERS|". fillEditor() splits at the first bar, so a title may hold further
// ones but a file name may not.
QString DesignerWindow::formParam() const
{
    return m_formFile->currentText() + "|" + m_formTitle->text();
}

void DesignerWindow::edit(const QString& field, const QString& value)
{
    // While fillEditor() loads a row the fields change without the user; writing those changes
    // back would turn each selection of a row into an edit.
    if (m_filling)
        return;
    const int row = currentRow();
    if (row < 0)
        return;
    m_design->setValue(row, field, value);
}

// Chooses the place from the selected row. With none selected, container and position both stay
// -1. A menu added while a menu is selected goes beside it and not into it; other kinds go into
// it.
void DesignerWindow::add(MenuDesign::Kind kind)
{
    int row = currentRow();
    int container = -1, position = -1;
    if (row >= 0) {
        // Into the chosen menu, or after the chosen row in its own.
        if (m_design->kind(row) == MenuDesign::Kind::PopUp && kind != MenuDesign::Kind::PopUp) {
            container = row;
        } else {
            container = m_design->containerOf(row);
            // The place among the siblings, not the table row: after a row that stands third, at
            // place 2, the new one goes to place 3.
            position = m_design->indexOfRow(row).row() + 1;
        }
    }
    const int added = m_design->addRow(container, position, kind);
    if (added < 0) {
        statusBar()->showMessage("No row can be added there: its text would not be unique.");
        return;
    }
    selectRow(added);
    // With the whole text selected, the first key typed replaces the text the new row was given.
    m_text->setFocus();
    m_text->selectAll();
}

// Loads the selected row into the fields and shows those that fit its kind and Exec. It runs on
// each selection and again after each change, hence also while the user is typing in one of the
// fields.
void DesignerWindow::fillEditor()
{
    const int row = currentRow();
    m_editor->setEnabled(row >= 0);
    if (row < 0)
        return;
    // From here to the end edit() writes nothing. The early return stands before this line, and
    // one added further down would have to reset the flag, or the editor would stop writing to the
    // table.
    m_filling = true;
    const MenuDesign::Kind kind = m_design->kind(row);
    const QString exec = m_design->value(row, "Exec");
    m_kindLabel->setText(kindName(kind));
    // While the user types, the field already holds the table's value; setting it again would
    // throw the cursor to the end after every key.
    const auto setText = [](QLineEdit* edit, const QString& text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    setText(m_text, m_design->value(row, "Item"));
    m_keys->setKeySequence(QKeySequence::fromString(m_design->value(row, "Accelerator keys"), QKeySequence::PortableText));
    setChoices(m_state, { "", "D", "G", "H", "C" }, m_design->value(row, "Initial state"));
    setText(m_security, m_design->value(row, "Security"));
    // The ids below UserMenu are the host's own; those without a name are not offered. The empty
    // first choice stands for no constant.
    QStringList constants { "" };
    for (int id = 1; id < host::UserMenu; ++id)
        if (const std::string_view name = host::hostCommandName(std::int16_t(id)); !name.empty())
            constants << QString::fromUtf8(name.data(), qsizetype(name.size()));
    setChoices(m_constant, constants, m_design->value(row, "Host constant"));
    {
        const QSignalBlocker blocker(m_exec);
        m_exec->setCurrentText(exec);
        // This box cannot be typed in, and a text that is not in its list leaves the choice as it
        // was. An unknown value from the table is therefore added to the list, so that the editor
        // shows what the row holds and not the Exec of the row before.
        if (m_exec->currentText() != exec) {
            m_exec->addItem(exec);
            m_exec->setCurrentText(exec);
        }
    }
    const QString param = m_design->value(row, "Param");
    const menu::FormParam formParam = menu::splitFormParam(param.toStdString());
    const std::string paramText = param.toStdString();
    // "ORDERS|Order entry" is split at the first bar into file ORDERS and title "Order entry";
    // without a bar the whole text is the file and the title is empty.
    const auto bar = paramText.find('|');
    setChoices(m_formFile, formFiles(), QString::fromStdString(bar == std::string::npos ? paramText : paramText.substr(0, bar)));
    setText(m_formTitle, bar == std::string::npos ? QString() : QString::fromStdString(paramText.substr(bar + 1)));
    (void)formParam;
    {
        const QSignalBlocker blocker(m_multi);
        // Any text that is not blank counts as checked, though the box itself writes "Y" or
        // nothing.
        m_multi->setChecked(!m_design->value(row, "Multi_Instance?").trimmed().isEmpty());
    }
    const QString lib = m_design->value(row, "Lib");
    setChoices(m_library, libraries(), lib);
    setChoices(m_method, methodsOf(lib), param);
    setText(m_param, param);
    setText(m_tag, m_design->value(row, "Menu tag"));

    // What fits the kind of row.
    const bool item = kind == MenuDesign::Kind::Item || kind == MenuDesign::Kind::PopUp;
    // Only an item runs something, so the fields for keys, constant, Exec and tag are shown for
    // items alone; state goes with menus as well. The security code is never hidden, as each kind
    // of row can carry one.
    const bool isItem = kind == MenuDesign::Kind::Item;
    const bool form = isItem && exec == "Form";
    const bool method = isItem && exec == "Method";
    const auto show = [this](QWidget* field, bool on) { m_form->setRowVisible(field, on); };
    show(m_text, true);
    // The text of separators and columns is shown but cannot be changed here.
    m_text->setReadOnly(!item);
    // Rows are counted from 0: kind, text, keys. A row added above the keys in buildEditor()
    // changes this number.
    m_form->setRowVisible(2, isItem); // the keys and their button

    show(m_state, item);
    show(m_constant, isItem);
    show(m_exec, isItem);
    show(m_formFile, form);
    show(m_formTitle, form);
    show(m_multi, form);
    show(m_library, method);
    show(m_method, method);
    // Hidden for forms and methods, where other fields write the same column, so that just one way
    // to edit "Param" is visible at a time.
    show(m_param, isItem && !form && !method);
    show(m_tag, isItem);
    m_filling = false;
}

// Builds the bar anew from the model's scratch host for one code string. The last desktop is taken
// out of this window first, then the table is read and assembled, and the desktop is dressed as a
// tool window and shown. Each failure on the way leaves a message in the status bar and no preview
// on the screen. Pass activate as true only when the user asked for the preview.
void DesignerWindow::showPreview(const QString& codeString, bool activate)
{
    m_previewCode = codeString;
    if (m_previewDesktop) {
        // Kept so that the window comes back where the user last had it, with the size it was
        // given.
        m_previewGeometry = m_previewDesktop->geometry();
        m_previewDesktop->hide();
        m_previewDesktop->setParent(nullptr);
    }
    host::Host* scratch = nullptr;
    try {
        scratch = m_design->scratchHost();
    } catch (const host::Failure& failure) {
        statusBar()->showMessage("No preview: " + QString::fromStdString(failure.message()));
        return;
    }
    host::TCursor tcMenu(*scratch);
    // The index sets the order in which the scan below meets the rows, and with it the order in
    // which they are assembled.
    if (!tcMenu.open("MENU") || !tcMenu.switchIndex(menu::kOrderIndex)) {
        statusBar()->showMessage("No preview: " + QString::fromStdString(scratch->errorMessage()));
        return;
    }
    // The builder's own work, shown by the desktop's own bar.
    menu::MenuAssembly assembly(*scratch, tcMenu.tableName(), codeString.toStdString());
    try {
        const menu::MenuFields fields = menu::menuFields(tcMenu);
        std::vector<menu::MenuTableRow> rows;
        // The rows are copied out first, so the cursor's scan is over before the assembly starts.
        // A row beyond the limit ends the assembly, and the bar is shown with what was added up to
        // there.
        tcMenu.scan([&] { rows.push_back(menu::readRow(tcMenu, fields)); });
        for (const menu::MenuTableRow& row : rows)
            if (assembly.addRow(row).outcome == menu::MenuAssembly::Outcome::LimitExceeded)
                break;
    } catch (const host::Failure& failure) {
        statusBar()->showMessage("No preview: " + QString::fromStdString(failure.message()));
        return;
    }
    assembly.bar().show(codeString.toStdString());
    host::Desktop& desktop = scratch->d().desktop();
    // A choice in the preview says what it would run; nothing runs.
    desktop.setChoicesShownOnly([this](std::int16_t id) {
        // An id with a host command's name is reported by that name; others are counted from
        // UserMenu, so the id UserMenu + 5 is reported as tag 5.
        const std::string_view command = host::hostCommandName(id);
        statusBar()->showMessage(command.empty() ? QString("Preview: the item of menu id %1, tag %2, was chosen").arg(id).arg(id - host::UserMenu)
                                                 : "Preview: the host command " + QString::fromUtf8(command.data(), qsizetype(command.size())) + " was chosen",
                                 5000);
    });
    // A window of its own beside the designer: its bar's letters and keys are then
    // its own and the designer's stay the designer's, whichever window is active.
    desktop.setParent(this, Qt::Tool);
    // Taking the filter off before putting it on leaves just one, even when the scratch host hands
    // out the same desktop again.
    desktop.removeEventFilter(this);
    desktop.installEventFilter(this);
    desktop.setWindowTitle("Preview: the bar for the code string \"" + codeString + "\"");
    desktop.setAccessibleName(desktop.windowTitle());
    // Before the first preview there is no geometry to return to, and the window opens 8 pixels to
    // the right of the designer, 640 by 400.
    if (m_previewGeometry.isValid())
        desktop.setGeometry(m_previewGeometry);
    else
        desktop.setGeometry(QRect(frameGeometry().topRight() + QPoint(8, 0), QSize(640, 400)));
    // Shown again after every check: it must not take the keyboard from the row editor.
    desktop.setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    desktop.show();
    if (activate) {
        desktop.raise();
        desktop.activateWindow();
    }
    // eventFilter() compares with this pointer, so from here on closing the desktop only hides it.
    m_previewDesktop = &desktop;
    fillAccess();
}

// Opens the menu table of the scratch host, derives the code strings to try from the security
// codes found in it, and lets AccessMatrix work out the cells. The table is cleared first, so a
// failure leaves it empty and not with the answers of an earlier state.
void DesignerWindow::fillAccess()
{
    m_access->clear();
    host::Host* scratch = nullptr;
    try {
        scratch = m_design->scratchHost();
    } catch (const host::Failure&) {
        return;
    }
    host::TCursor tcMenu(*scratch);
    if (!tcMenu.open("MENU"))
        return;
    std::vector<std::string> written;
    // A failure here, such as a missing "Security" field, is passed over: the matrix is then built
    // from the codes read so far, possibly none.
    try {
        const int security = tcMenu.fieldNo("Security");
        tcMenu.scan([&] { written.push_back(tcMenu.value(security)); });
    } catch (const host::Failure&) {
    }
    AccessMatrix matrix(*scratch, tcMenu);
    matrix.build(defaultCodeStrings(written));
    m_access->setColumnCount(int(matrix.columns.size()));
    m_access->setRowCount(int(matrix.items.size()));
    QStringList headers;
    // A user without codes has the empty string as column title; shown as two quotation marks, the
    // column does not look untitled. The titles are complete before the cells are made, because
    // each cell's accessible text names its column.
    for (const Column& column : matrix.columns)
        headers << (column.code.isEmpty() ? QString("\"\"") : column.code);
    m_access->setHorizontalHeaderLabels(headers);
    QStringList paths;
    for (int i = 0; i < int(matrix.items.size()); ++i) {
        const Item& item = matrix.items[std::size_t(i)];
        paths << item.path;
        for (int c = 0; c < int(matrix.columns.size()); ++c) {
            const QString text = cellText(matrix.cell(item, c));
            auto* cell = new QTableWidgetItem(text);
            cell->setData(Qt::AccessibleTextRole, item.path + ", " + headers[c] + ": " + (text.isEmpty() ? "not shown" : text));
            // The table widget takes ownership of the cell.
            m_access->setItem(i, c, cell);
        }
    }
    m_access->setVerticalHeaderLabels(paths);
}

// Gives true only when the table was written, which closeEvent() relies on. The check comes first,
// then the question about its errors, then the writing, and last the conflict with another user's
// change, where a forced save follows only if the user chooses to overwrite.
bool DesignerWindow::save()
{
    // The timer may still be waiting after the last key, and the error count would then be that of
    // an earlier state.
    checkNow();
    if (m_design->errorCount() > 0 || !m_design->checkError().isEmpty()) {
        // When the check itself could not be made the count may be 0; the question then speaks of
        // 1 error.
        const int errors = std::max(1, m_design->errorCount());
        if (ask("Save Menu Table",
                QString("The check finds %1 error%2 in the table. Save it anyway?").arg(errors).arg(errors == 1 ? "" : "s"),
                QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return false;
    }
    MenuDesign::SaveOutcome outcome = m_design->save();
    if (outcome == MenuDesign::SaveOutcome::Changed) {
        const auto answer = ask("Save Menu Table",
                                "The menu table was changed by someone else after the designer read it.\n"
                                "Reload it (your changes are lost) or overwrite it with yours?",
                                QMessageBox::Reset | QMessageBox::Save | QMessageBox::Cancel);
        if (answer == QMessageBox::Reset) {
            reload();
            // The reload has replaced the user's changes and nothing was written, so a close that
            // led here is called off and the window stays with the fresh table.
            return false;
        }
        if (answer != QMessageBox::Save)
            return false;
        outcome = m_design->save(true);
    }
    if (outcome == MenuDesign::SaveOutcome::Failed) {
        ask("Save Menu Table", "The table was not saved: " + m_design->saveError(), QMessageBox::Ok);
        return false;
    }
    if (outcome == MenuDesign::SaveOutcome::Saved)
        statusBar()->showMessage("Saved: running desktops take up the new table.", 5000);
    return outcome == MenuDesign::SaveOutcome::Saved;
}

QString DesignerWindow::newApplication(const QString& folder)
{
    if (const QString error = makeApplication(folder); !error.isEmpty())
        return error;
    auto* window = new DesignerWindow(folder);
    // Nothing keeps a pointer to this window, so it deletes itself when closed. This has to follow
    // the constructor, which turns the attribute off.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return {};
}
