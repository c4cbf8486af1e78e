#include "Desktop.h"

#include "ColumnMenu.h"
#include "HostPrivate.h"
#include "host/Constants.h"

#include <QDir>
#include <QFile>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextStream>
#include <QToolBar>

#include <csignal>

namespace host {

namespace {

const char* const kKind = "menudeskKind";

const char* kindName(MenuEntry::Kind kind)
{
    switch (kind) {
    case MenuEntry::Kind::Item: return "item";
    case MenuEntry::Kind::Separator: return "separator";
    case MenuEntry::Kind::Bar: return "bar";
    case MenuEntry::Kind::Break: return "break";
    case MenuEntry::Kind::PopUp: return "popup";
    }
    return "item";
}

MenuEntry::Kind kindOf(const QAction* action)
{
    const QString kind = action->property(kKind).toString();
    if (kind == "separator") return MenuEntry::Kind::Separator;
    if (kind == "bar") return MenuEntry::Kind::Bar;
    if (kind == "break") return MenuEntry::Kind::Break;
    if (action->menu()) return MenuEntry::Kind::PopUp;
    return action->isSeparator() ? MenuEntry::Kind::Separator : MenuEntry::Kind::Item;
}

// `columns`: the popup that shows `actions` in columns, if it does.
std::vector<MenuEntry> readBack(const QList<QAction*>& actions, const ColumnMenu* columns = nullptr)
{
    std::vector<MenuEntry> entries;
    for (const QAction* action : actions) {
        MenuEntry entry;
        entry.kind = kindOf(action);
        entry.column = columns ? columns->columnOf(action) : 0;
        if (entry.kind == MenuEntry::Kind::Item) {
            entry.text = action->text().toStdString();
            entry.attributes = std::int16_t(action->property("menudeskAttributes").toInt());
            entry.id = std::int16_t(action->data().toInt());
        } else if (entry.kind == MenuEntry::Kind::PopUp) {
            entry.text = action->text().toStdString();
            if (auto* lazy = qobject_cast<LazyMenu*>(action->menu()))
                lazy->fill();
            entry.entries = std::make_shared<const std::vector<MenuEntry>>(
                readBack(action->menu()->actions(), qobject_cast<const ColumnMenu*>(action->menu())));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

LazyMenu::LazyMenu(const QString& title, std::shared_ptr<const std::vector<MenuEntry>> entries,
                   Desktop& desktop, QWidget* parent)
    : QMenu(title, parent)
    , m_entries(std::move(entries))
    , m_desktop(desktop)
{
    connect(this, &QMenu::aboutToShow, this, &LazyMenu::fill);
}

void LazyMenu::fill()
{
    if (m_filled)
        return;
    m_filled = true;
    for (const MenuEntry& entry : *m_entries)
        m_desktop.addEntry(this, entry);
}

Desktop::Desktop(HostPrivate& host)
    : m_host(host)
    , m_mdi(new QMdiArea(this))
{
    setWindowTitle("menudesk");
    setCentralWidget(m_mdi);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (sub)
            m_host.raised(sub);
    });
    buildSpeedBar();
    statusBar()->showMessage(QString());
    resize(1024, 720);
    showOwnMenu();
}

Desktop::~Desktop() = default;

void Desktop::closeEvent(QCloseEvent* event)
{
    m_host.exitHost();
    event->accept();
}

void Desktop::installCloseFilter(QMdiSubWindow* sub) { sub->installEventFilter(this); }

bool Desktop::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close) {
        const QVariant id = watched->property("menudeskWindow");
        if (id.isValid()) {
            event->ignore();
            m_host.closeWindow(id.toULongLong());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QAction* Desktop::commandAction(const QString& text, std::int16_t id, QObject* parent, std::int16_t attributes)
{
    auto* action = new QAction(text, parent);
    action->setData(int(id));
    // An action without a kind reads back as an item.
    action->setProperty("menudeskAttributes", int(attributes));
    connect(action, &QAction::triggered, this, [this, id] {
        // Delivered from the event loop, so that no handler runs inside Qt's own
        // menu code: a handler may replace the very menu that was chosen from.
        QMetaObject::invokeMethod(this, [this, id] { m_host.deliverMenuChoice(id); }, Qt::QueuedConnection);
    });
    return action;
}

void Desktop::addEntry(QWidget* menu, const MenuEntry& entry)
{
    switch (entry.kind) {
    case MenuEntry::Kind::Item: {
        QAction* action = commandAction(QString::fromStdString(entry.text), entry.id, menu, entry.attributes);
        // The state belongs on the action: an enabled action in a disabled menu still fires.
        action->setEnabled(!(entry.attributes & (MenuDisabled | MenuGrayed)));
        if (entry.attributes & MenuHiLited) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
        menu->addAction(action);
        break;
    }
    case MenuEntry::Kind::Separator:
    case MenuEntry::Kind::Bar:
    case MenuEntry::Kind::Break: {
        // A QMenu would show a bar and a break as separator lines; a popup that holds
        // them is a ColumnMenu, which starts a column at each.
        auto* separator = new QAction(menu);
        separator->setSeparator(true);
        separator->setProperty(kKind, kindName(entry.kind));
        if (auto* columns = qobject_cast<ColumnMenu*>(menu); columns && entry.kind != MenuEntry::Kind::Separator)
            columns->setDivider(separator, entry.kind == MenuEntry::Kind::Bar ? ColumnMenu::Divider::Bar
                                                                              : ColumnMenu::Divider::Break);
        menu->addAction(separator);
        break;
    }
    case MenuEntry::Kind::PopUp: {
        const QString title = QString::fromStdString(entry.text);
        LazyMenu* popup = entry.entries && ColumnMenu::showsColumns(*entry.entries)
            ? new ColumnMenu(title, entry.entries, *this, menu)
            : new LazyMenu(title, entry.entries, *this, menu);
        popup->menuAction()->setProperty(kKind, "popup");
        menu->addAction(popup->menuAction());
        break;
    }
    }
}

void Desktop::clearMenuBar()
{
    QMenuBar* bar = menuBar();
    const QList<QAction*> actions = bar->actions();
    bar->clear();
    // Later, not now: the bar may be replaced from a handler of its own choice.
    for (QAction* action : actions) {
        if (QMenu* menu = action->menu())
            menu->deleteLater();
        else if (action->parent() == bar)
            action->deleteLater();
    }
}

void Desktop::showApplicationMenu(std::shared_ptr<const std::vector<MenuEntry>> entries)
{
    QMenuBar* bar = menuBar();
    // A visible bar lays out all of its items again (text shaping, the overflow
    // popup) on every action added or removed, so replacing n popups would cost n²
    // layouts. Hidden meanwhile, it lays them out once, when it shows again; no
    // event runs in between, so nobody sees it gone.
    const bool visible = bar->isVisible();
    if (visible)
        bar->hide();
    clearMenuBar();
    for (const MenuEntry& entry : *entries)
        addEntry(bar, entry);
    if (visible)
        bar->show();
    m_applicationMenu = true;
}

void Desktop::showOwnMenu()
{
    clearMenuBar();
    QMenuBar* bar = menuBar();
    using C = HostCommand;

    QMenu* file = bar->addMenu("&File");
    addFileList(file->addMenu("&Open Form"), "form", [this](const std::string& name) { m_host.openFormFromDesktop(name); });
    addFileList(file->addMenu("Open &Report"), "report", [this](const std::string& name) { m_host.openReportFromDesktop(name); });
    file->addSeparator();
    file->addAction(commandAction("E&xit", std::int16_t(C::MenuFileExit), file));

    QMenu* edit = bar->addMenu("&Edit");
    edit->addAction(commandAction("&Undo\tCtrl+Z", std::int16_t(C::MenuEditUndo), edit));
    edit->addAction(commandAction("&Redo\tCtrl+Y", std::int16_t(C::MenuEditRedo), edit));
    edit->addSeparator();
    edit->addAction(commandAction("Cu&t\tCtrl+X", std::int16_t(C::MenuEditCut), edit));
    edit->addAction(commandAction("&Copy\tCtrl+C", std::int16_t(C::MenuEditCopy), edit));
    edit->addAction(commandAction("&Paste\tCtrl+V", std::int16_t(C::MenuEditPaste), edit));
    edit->addAction(commandAction("Select &All", std::int16_t(C::MenuEditSelectAll), edit));

    QMenu* view = bar->addMenu("&View");
    view->addAction(commandAction("&Speed Bar", std::int16_t(C::MenuViewSpeedBar), view));

    QMenu* window = bar->addMenu("&Window");
    window->addAction(commandAction("&Tile", std::int16_t(C::MenuWindowTile), window));
    window->addAction(commandAction("&Cascade", std::int16_t(C::MenuWindowCascade), window));
    window->addAction(commandAction("&Next", std::int16_t(C::MenuWindowNext), window));

    QMenu* help = bar->addMenu("&Help");
    help->addAction(commandAction("&About menudesk", std::int16_t(C::MenuHelpAbout), help));
    m_applicationMenu = false;
}

void Desktop::addFileList(QMenu* menu, const QString& suffix, std::function<void(const std::string&)> open)
{
    // Listed anew each time it opens: the folder may have changed.
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, suffix, open] {
        menu->clear();
        const QStringList files = QDir(QString::fromStdString(m_host.options.workDir))
                                      .entryList({ "*." + suffix }, QDir::Files, QDir::Name | QDir::IgnoreCase);
        if (files.isEmpty())
            menu->addAction("(none in " + QString::fromStdString(m_host.options.workDir) + ")")->setEnabled(false);
        for (const QString& file : files) {
            const std::string name = file.left(file.size() - suffix.size() - 1).toStdString();
            menu->addAction(QString::fromStdString(name), this, [this, open, name] {
                // From the event loop, as menu choices are: the form may replace this menu.
                QMetaObject::invokeMethod(this, [open, name] { open(name); }, Qt::QueuedConnection);
            });
        }
    });
}

std::vector<MenuEntry> Desktop::shownMenu() { return readBack(menuBar()->actions()); }

void Desktop::buildSpeedBar()
{
    using C = HostCommand;
    m_speedBar = addToolBar("Speed Bar");
    m_speedBar->setObjectName("speedBar");
    m_speedBar->setMovable(false);
    // Tool-bar buttons keep a tab in their text, so each gets a text of its own.
    m_speedBar->addAction(commandAction("Cut", std::int16_t(C::MenuEditCut), m_speedBar));
    m_speedBar->addAction(commandAction("Copy", std::int16_t(C::MenuEditCopy), m_speedBar));
    m_speedBar->addAction(commandAction("Paste", std::int16_t(C::MenuEditPaste), m_speedBar));
    m_speedBar->addSeparator();
    m_speedBar->addAction(commandAction("Tile", std::int16_t(C::MenuWindowTile), m_speedBar));
    m_speedBar->addAction(commandAction("Cascade", std::int16_t(C::MenuWindowCascade), m_speedBar));
    m_speedBar->addSeparator();
    m_speedBar->addAction(commandAction("Hide Speed Bar", std::int16_t(C::MenuViewSpeedBar), m_speedBar));
}

bool Desktop::isSpeedBarShowing() const { return !m_speedBar->isHidden(); }
void Desktop::setSpeedBarShowing(bool showing) { m_speedBar->setVisible(showing); }

void Desktop::showStatus(const std::string& text) { statusBar()->showMessage(QString::fromStdString(text)); }
QString Desktop::statusText() const { return statusBar()->currentMessage(); }

void Desktop::debugBreak()
{
    QTextStream(stderr) << "menudesk: debug() reached\n";
    // Stop in the debugger only when one is attached: a break without one would end the run.
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("TracerPid:") && line.mid(10).trimmed() != "0")
                std::raise(SIGTRAP);
    }
}

} // namespace host
