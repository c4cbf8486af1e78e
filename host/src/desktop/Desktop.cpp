#include "Desktop.h"

#include "ApplicationFile.h"
#include "ColumnMenu.h"
#include "Finder.h"
#include "FinderModel.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "Icons.h"
#include "MenuAccessibility.h"
#include "host/Constants.h"
#include "host/Text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QStyle>
#include <QTextStream>
#include <QToolBar>
#include <QWindow>

#include <csignal>
#include <unordered_map>

namespace host {

namespace {

// Posted to a desktop whose own bar is owed: make it now.
QEvent::Type ownMenuDue()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// An item or separator of the desktop's menus, carrying what its entry said; plain
// members instead of dynamic properties, which would cost every action an extra
// block of Qt's own, or QAction::setData, which sends every action an ActionChanged
// event through the application's event filters.
class EntryAction : public QAction {
public:
    EntryAction(const QString& text, QObject* parent, MenuEntry::Kind kind, std::int16_t attributes,
                std::int16_t id = 0)
        : QAction(text, parent)
        , kind(kind)
        , attributes(attributes)
        , id(id)
    {
    }
    const MenuEntry::Kind kind;
    const std::int16_t attributes;
    const std::int16_t id; // items: the id a choice delivers
    // A host command's status text in a lazy popup, given to the action when it is
    // first hovered or read: setting it costs an event, and most items are never hovered.
    QString pendingTip;
    bool hasPendingTip = false;
    void setPendingTip(const QString& tip)
    {
        pendingTip = tip;
        hasPendingTip = !tip.isEmpty();
    }
    // An application item's status text, made by the bar's source when first needed.
    std::weak_ptr<const HintSource> hintSource;
    int hintRef = -1;
    QString sourcedTip() const
    {
        const std::shared_ptr<const HintSource> source = hintRef >= 0 ? hintSource.lock() : nullptr;
        return source ? QString::fromStdString(source->text(hintRef)) : QString();
    }
    void givePendingTip()
    {
        if (hintRef >= 0) {
            const QString tip = sourcedTip();
            hintRef = -1;
            hintSource.reset();
            if (!tip.isEmpty())
                setStatusTip(tip);
        }
        if (!hasPendingTip)
            return;
        hasPendingTip = false;
        setStatusTip(std::exchange(pendingTip, QString()));
    }
};

// The MDI area filters every event of the application, for Ctrl+Tab, the
// application's activation and its windows' moves, shows, titles and closes:
// thousands while a bar is built, nearly all of them the new actions' and popups'
// own (ActionAdded, ActionChanged, ChildAdded, Polish), which it lets pass. Those go
// on at once here; the types it acts on (Move up to WindowIconChange, and its scroll
// bars' hovers, as QMdiArea and QAbstractScrollArea test them) still reach it.
class DesktopArea : public QMdiArea {
public:
    using QMdiArea::QMdiArea;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        const bool concerns = type == QEvent::KeyPress || type == QEvent::KeyRelease
            || (type >= QEvent::Move && type <= QEvent::WindowIconChange) || type == QEvent::ModifiedChange
            || type == QEvent::ApplicationActivate || type == QEvent::ApplicationDeactivate
            || type == QEvent::HoverEnter || type == QEvent::HoverLeave;
        return concerns && QMdiArea::eventFilter(watched, event);
    }
};

// The application's style, but with menus whose keyboard highlight stops on disabled
// items too, as in other desktops: a keyboard user reads on the status line why an
// item is disabled, which a highlight that skips it would never show.
class MenuStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// The application's style for the menu bar, but showing the title that the keyboard
// highlights (F10, Alt) as one whose popup is open: some styles (Fusion) draw a
// highlighted title only while its popup is open, and the keyboard's would not show.
class BarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuBarItem && widget && widget->hasFocus() && (option->state & State_Selected)) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem shown = *item;
                shown.state |= State_Sunken;
                QProxyStyle::drawControl(element, &shown, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The status text an action shows, also one not yet given to it.
QString statusTipOf(const QAction* action)
{
    const auto* entry = dynamic_cast<const EntryAction*>(action);
    if (entry && entry->hintRef >= 0)
        return entry->sourcedTip();
    return entry && entry->hasPendingTip ? entry->pendingTip : action->statusTip();
}

void giveStatusTip(QAction* action)
{
    if (auto* entry = dynamic_cast<EntryAction*>(action))
        entry->givePendingTip();
}

MenuEntry::Kind kindOf(const QAction* action)
{
    if (const auto* entry = dynamic_cast<const EntryAction*>(action))
        return entry->kind;
    if (action->menu()) return MenuEntry::Kind::PopUp;
    return action->isSeparator() ? MenuEntry::Kind::Separator : MenuEntry::Kind::Item;
}

// Whether a popup holds anything to choose: an item, or a popup that holds one.
bool holdsItem(const std::vector<MenuEntry>& entries)
{
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::Item)
            return true;
        if (entry.kind == MenuEntry::Kind::PopUp && entry.entries && holdsItem(*entry.entries))
            return true;
    }
    return false;
}

// The key that an item's text after the tab names, empty when that text is no
// single key sequence.
QKeySequence itemKey(const QString& text)
{
    const qsizetype tab = text.indexOf('\t');
    if (tab < 0)
        return {};
    const QString keys = text.mid(tab + 1).trimmed();
    const QKeySequence key = QKeySequence::fromString(keys, QKeySequence::PortableText);
    if (key.count() != 1 || key[0].key() == Qt::Key_unknown || key[0].key() == 0)
        return {};
    // "Ctrl+" and the like parse, but name no key.
    if (key[0].key() == Qt::Key_Control || key[0].key() == Qt::Key_Shift || key[0].key() == Qt::Key_Alt
        || key[0].key() == Qt::Key_Meta)
        return {};
    return key;
}

QString hostCommandHint(std::int16_t id)
{
    const std::string_view name = hostCommandName(id);
    return name.empty() ? QString() : "Host command " + QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The bar as it stands in Qt, every popup filled. The items whose status texts a
// source makes get them from it all at once: one by one, each would cost a lookup of
// its row.
class ReadBack {
public:
    ReadBack(const QList<QAction*>& bar, Desktop::StatusTexts texts)
        : m_texts(texts)
    {
        ask(bar);
        for (auto& [source, asks] : m_asked) {
            const std::vector<std::string> texts = asks.source->texts(asks.refs);
            for (std::size_t i = 0; i < asks.actions.size(); ++i)
                // Through QString as the action's own text goes, to the same bytes.
                m_sourced.emplace(asks.actions[i], QString::fromStdString(texts[i]).toStdString());
        }
    }

    // `columns`: the popup that shows `actions` in columns, if it does.
    std::vector<MenuEntry> entries(const QList<QAction*>& actions, const ColumnMenu* columns = nullptr) const
    {
        std::vector<MenuEntry> read;
        for (const QAction* action : actions) {
            MenuEntry entry;
            entry.kind = kindOf(action);
            entry.column = columns ? columns->columnOf(action) : 0;
            if (entry.kind == MenuEntry::Kind::Item) {
                entry.text = action->text().toStdString();
                const auto* item = dynamic_cast<const EntryAction*>(action);
                entry.attributes = item ? item->attributes : std::int16_t(0);
                entry.id = menuItemId(action);
                if (m_texts == Desktop::StatusTexts::Read) {
                    const auto sourced = m_sourced.find(action);
                    entry.hint = sourced != m_sourced.end() ? sourced->second : statusTipOf(action).toStdString();
                }
            } else if (entry.kind == MenuEntry::Kind::PopUp) {
                entry.text = action->text().toStdString();
                entry.entries = std::make_shared<const std::vector<MenuEntry>>(
                    entries(action->menu()->actions(), qobject_cast<const ColumnMenu*>(action->menu())));
            }
            read.push_back(std::move(entry));
        }
        return read;
    }

private:
    // Fills every popup on the way.
    void ask(const QList<QAction*>& actions)
    {
        for (const QAction* action : actions) {
            if (QMenu* popup = action->menu()) {
                if (auto* lazy = qobject_cast<LazyMenu*>(popup))
                    lazy->fill();
                ask(popup->actions());
            } else if (m_texts == Desktop::StatusTexts::Omitted) {
                continue;
            } else if (const auto* item = dynamic_cast<const EntryAction*>(action); item && item->hintRef >= 0) {
                if (std::shared_ptr<const HintSource> source = item->hintSource.lock()) {
                    Asks& asks = m_asked[source.get()];
                    asks.source = std::move(source);
                    asks.refs.push_back(item->hintRef);
                    asks.actions.push_back(action);
                }
            }
        }
    }

    struct Asks {
        std::shared_ptr<const HintSource> source;
        std::vector<int> refs;
        std::vector<const QAction*> actions;
    };
    Desktop::StatusTexts m_texts;
    std::map<const HintSource*, Asks> m_asked;
    std::unordered_map<const QAction*, std::string> m_sourced;
};


// Runs visit on every item of entries and of their popups, also those not yet filled.
template<typename Visit>
void forEachItem(const std::vector<MenuEntry>& entries, Visit&& visit)
{
    std::vector<const std::vector<MenuEntry>*> pending { &entries };
    while (!pending.empty()) {
        const std::vector<MenuEntry>* list = pending.back();
        pending.pop_back();
        for (const MenuEntry& entry : *list) {
            if (entry.kind == MenuEntry::Kind::PopUp && entry.entries)
                pending.push_back(entry.entries.get());
            else if (entry.kind == MenuEntry::Kind::Item)
                visit(entry);
        }
    }
}
} // namespace

std::int16_t menuItemId(const QAction* action)
{
    const auto* entry = dynamic_cast<const EntryAction*>(action);
    return entry ? entry->id : std::int16_t(0);
}

LazyMenu::LazyMenu(const QString& title, std::shared_ptr<const std::vector<MenuEntry>> entries,
                   Desktop& desktop, QWidget* parent)
    : QMenu(title, parent)
    , m_entries(std::move(entries))
    , m_desktop(desktop)
{
    connect(this, &QMenu::aboutToShow, this, &LazyMenu::fill);
    // One connection for all of the popup's items instead of one an item. A popup
    // also hears of its nested popups' items; those are theirs to deliver.
    connect(this, &QMenu::triggered, this, [this](QAction* action) {
        const auto* item = dynamic_cast<const EntryAction*>(action);
        if (item && item->kind == MenuEntry::Kind::Item && action->parent() == this) {
            m_desktop.noteChosen(action);
            m_desktop.chooseLater(item->id);
        }
    });
    // Before the menu shows the hovered item's status text.
    connect(this, &QMenu::hovered, this, &giveStatusTip);
}

void LazyMenu::fill()
{
    if (m_filled)
        return;
    m_filled = true;
    // Added last to first, each before the one added last: Qt looks an action up in
    // the menu's list on every insert, so that the place to insert at is found at
    // once instead of at the end of a list that grows with the popup.
    if (m_entries) {
        QAction* before = nullptr;
        for (auto entry = m_entries->rbegin(); entry != m_entries->rend(); ++entry)
            before = m_desktop.addEntry(this, *entry, before);
    }
    // The actions hold all that is shown now; the nested popups keep their own entries.
    m_entries.reset();
}

Desktop::Desktop(HostPrivate& host)
    : m_host(host)
    , m_mdi(new DesktopArea(this))
{
    setWindowTitle("menudesk");
    installMenuAccessibility();
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(resourceIcon("menudesk"));
    setWindowIcon(QApplication::windowIcon());
    if (!QApplication::style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled)) {
        m_menuStyle = new MenuStyle(QApplication::style()->name());
        m_menuStyle->setParent(this);
    }
    m_barStyle = new BarStyle(QApplication::style()->name());
    m_barStyle->setParent(this);
    shownBar()->setStyle(m_barStyle);
    setCentralWidget(m_mdi);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (sub)
            m_host.raised(sub);
        updateEditActions();
    });

    m_emptyHint = new QLabel(tr("No window is open. Open a form from File \u203a Open Form, such as LAUNCHER."),
                             m_mdi->viewport());
    m_emptyHint->setObjectName("emptyHint");
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setForegroundRole(QPalette::BrightText);
    m_mdi->viewport()->installEventFilter(this);

    buildSpeedBar();
    statusBar()->showMessage(QString());
    m_codeLabel = new QLabel(statusBar());
    m_codeLabel->setObjectName("codeString");
    statusBar()->addPermanentWidget(m_codeLabel);
    m_userLabel = new QLabel(statusBar());
    m_userLabel->setObjectName("signedInUser");
    statusBar()->addPermanentWidget(m_userLabel);

    // F10, and Alt pressed and released alone, reach the menu bar, as in other
    // desktop programs.
    auto* menuKey = new QAction(this);
    menuKey->setShortcut(Qt::Key_F10);
    connect(menuKey, &QAction::triggered, this, [this] {
        // Once the key has been handled: the bar then takes the keyboard.
        QMetaObject::invokeMethod(this, &Desktop::openMenuBar, Qt::QueuedConnection);
    });
    addAction(menuKey);

    m_findAction = new QAction(tr("&Find Item\u2026"), this);
    m_findAction->setObjectName("findItem");
    m_findAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m_findAction->setShortcutContext(Qt::WindowShortcut);
    m_findAction->setStatusTip(tr("Finds an item of the menu by typing part of its name"));
    connect(m_findAction, &QAction::triggered, this, [this] {
        // From the event loop, so that a menu it was chosen from has closed.
        QMetaObject::invokeMethod(this, &Desktop::openFinder, Qt::QueuedConnection);
    });
    addAction(m_findAction);

    // Ctrl+F4 closes the active form, unless an item of the application's has the key.
    m_closeFormKey = new QAction(this);
    m_closeFormKey->setObjectName("closeFormKey");
    m_closeFormKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    connect(m_closeFormKey, &QAction::triggered, this, [this] {
        const QMdiSubWindow* sub = m_mdi->activeSubWindow();
        const QVariant id = sub ? sub->property("menudeskWindow") : QVariant();
        if (id.isValid())
            QMetaObject::invokeMethod(this, [this, window = id.toULongLong()] { m_host.closeWindow(window); },
                                      Qt::QueuedConnection);
    });
    addAction(m_closeFormKey);
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this] { updateEditActions(); });

    fitToScreen();
    showOwnMenu();
    m_constructed = true;
}

void Desktop::openMenuBar()
{
    // The first title highlighted, its popup not opened, as Alt alone does it: the
    // bar takes Alt pressed and released by itself to mean that, so F10 gives it
    // those keys (not yet accepted, as the keyboard's own come, so that they pass up
    // to the window, where the bar watches).
    if (QApplication::activePopupWidget() || !menuBar()->isVisible() || !isActiveWindow())
        return;
    QWidget* to = QApplication::focusWidget() && QApplication::focusWidget()->window() == this ? QApplication::focusWidget() : this;
    for (const QEvent::Type type : { QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease }) {
        QKeyEvent alt(type, Qt::Key_Alt, type == QEvent::KeyRelease ? Qt::NoModifier : Qt::AltModifier);
        alt.ignore();
        QApplication::sendEvent(to, &alt);
    }
    if (menuBar()->activeAction())
        return;
    // A style without Alt navigation: the first title, opened.
    for (QAction* action : menuBar()->actions())
        if (action->isEnabled() && action->isVisible()) {
            menuBar()->setActiveAction(action);
            return;
        }
}

void Desktop::leaveMenuBar()
{
    // Escape from a popup of the bar leaves the bar, not just the popup: the focus
    // goes back to the form, and Return reaches the form instead of the popup again.
    if (QApplication::activePopupWidget() || !menuBar()->activeAction())
        return;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(menuBar(), &escape);
}

void Desktop::fitToScreen()
{
    const QRect area = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // Room for the frame that a window manager adds around the window.
    const QSize room = area.size() - QSize(16, 40);
    const QSize size = QSize(1024, 720).boundedTo(room).expandedTo(QSize(200, 150));
    resize(size);
    move(area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 3));
}

void Desktop::showRemembered()
{
    m_remembersGeometry = true;
    const QByteArray saved = QSettings("menudesk", "menudesk").value("desktop/geometry").toByteArray();
    // restoreGeometry() moves a saved window that no longer fits the screen back onto it.
    if (saved.isEmpty() || !restoreGeometry(saved))
        fitToScreen();
    show();
}

void Desktop::arrangeWindows(bool cascade)
{
    // From a scrolled area the windows would be placed relative to the scrolled view.
    m_mdi->horizontalScrollBar()->setValue(0);
    m_mdi->verticalScrollBar()->setValue(0);
    if (cascade)
        m_mdi->cascadeSubWindows();
    else
        m_mdi->tileSubWindows();
}

void Desktop::updateEmptyHint(bool empty)
{
    m_emptyHint->setGeometry(m_mdi->viewport()->rect().adjusted(24, 24, -24, -24));
    m_emptyHint->setVisible(empty);
}

Desktop::~Desktop()
{
    // Closing the windows moves the focus, which must not reach a half-destroyed desktop.
    m_constructed = false;
    m_destroying = true;
    disconnect(qApp, nullptr, this, nullptr);
    qApp->removeEventFilter(this);
    disconnect(m_mdi, nullptr, this, nullptr);
    // The bar and the popups go with the window, after its children that are no
    // widgets, the styles among them: they take the application's style back first.
    for (QWidget* widget : findChildren<QWidget*>())
        if (widget->style() == m_barStyle || widget->style() == m_menuStyle)
            widget->setStyle(nullptr);
}

void Desktop::closeEvent(QCloseEvent* event)
{
    if (m_remembersGeometry)
        QSettings("menudesk", "menudesk").setValue("desktop/geometry", saveGeometry());
    m_host.exitHost();
    event->accept();
}

void Desktop::installCloseFilter(QMdiSubWindow* sub)
{
    sub->installEventFilter(this);
    // The window's own menu names Ctrl+F4 for Close, as the desktop's key does: two
    // claims would leave the key to neither, and an item of the application's that
    // names the key must get it.
    if (QMenu* system = sub->systemMenu())
        for (QAction* action : system->actions())
            if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_F4))
                action->setShortcut(QKeySequence());
}

bool Desktop::eventFilter(QObject* watched, QEvent* event)
{
    // The first frame: an own bar still owed is made and laid out before it.
    if (event->type() == QEvent::Expose && !m_drawn && watched == windowHandle() && windowHandle()->isExposed()) {
        m_drawn = true;
        makeOwedMenu();
    }
    // Every event of the application passes here (thousands while a bar is built and
    // its popups filled): those this filter has nothing to do with go on at once.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Resize:
    case QEvent::Close:
        break;
    default:
        return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        m_altAlone = key->key() == Qt::Key_Alt && key->modifiers() == Qt::AltModifier;
        if (key->key() == Qt::Key_Escape)
            if (auto* menu = qobject_cast<QMenu*>(watched); menu && shownBar()->actions().contains(menu->menuAction()))
                QMetaObject::invokeMethod(this, &Desktop::leaveMenuBar, Qt::QueuedConnection);
    } else if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Qt's bar itself takes Alt alone, unless the style says otherwise.
        if (key->key() == Qt::Key_Alt && m_altAlone && !key->isAutoRepeat() && isActiveWindow()
            && !style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, shownBar())
            && !QApplication::activePopupWidget() && !QApplication::activeModalWidget()) {
            m_altAlone = false;
            QMetaObject::invokeMethod(this, &Desktop::openMenuBar, Qt::QueuedConnection);
        }
        if (key->key() != Qt::Key_Alt)
            m_altAlone = false;
    } else if (event->type() == QEvent::MouseButtonPress) {
        m_altAlone = false;
    }
    // An item's own context menu, by the right button or the menu key: star it.
    if (auto* menu = qobject_cast<QMenu*>(watched); menu && menu != m_starMenu) {
        QAction* action = nullptr;
        QPoint at;
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            const QPoint local = static_cast<QMouseEvent*>(event)->position().toPoint();
            const auto* columns = qobject_cast<const ColumnMenu*>(menu);
            action = columns ? columns->itemAt(local) : menu->actionAt(local);
            at = menu->mapToGlobal(local);
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Menu) {
            action = menu->activeAction();
            if (action)
                at = menu->mapToGlobal(menu->actionGeometry(action).center());
        }
        if (action && menuItemId(action) != 0 && !action->menu() && qobject_cast<QMenu*>(action->parent())) {
            offerStar(menu, action, at);
            return true;
        }
    }
    if (event->type() == QEvent::MouseMove) {
        // Qt gives a disabled item no hover, and so no status text: the text saying
        // why it is disabled is shown here.
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            // A popup in columns lays its items out itself.
            const auto* columns = qobject_cast<const ColumnMenu*>(menu);
            QAction* action = columns ? columns->itemAt(at) : menu->actionAt(at);
            // After the menu's own handling, which clears the line on leaving an item.
            if (action && !action->isEnabled() && !action->isSeparator())
                QMetaObject::invokeMethod(menu, [this, menu, action = QPointer<QAction>(action)] {
                    if (action && menu->isVisible()) {
                        giveStatusTip(action);
                        action->showStatusText(this);
                    }
                }, Qt::QueuedConnection);
        }
    }
    if (watched == m_mdi->viewport() && event->type() == QEvent::Resize)
        m_emptyHint->setGeometry(m_mdi->viewport()->rect().adjusted(24, 24, -24, -24));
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

void Desktop::chooseLater(std::int16_t id)
{
    // Delivered from the event loop, so that no handler runs inside Qt's own menu
    // code: a handler may replace the very menu that was chosen from.
    QMetaObject::invokeMethod(this, [this, id] {
        if (m_choiceShown)
            m_choiceShown(id);
        else
            m_host.deliverMenuChoice(id);
    }, Qt::QueuedConnection);
}

QAction* Desktop::commandAction(const QString& text, std::int16_t id, QObject* parent, std::int16_t attributes)
{
    const bool lazy = qobject_cast<LazyMenu*>(parent) != nullptr;
    auto* action = new EntryAction(text, parent, MenuEntry::Kind::Item, attributes, id);
    // Made once an id and shared by every action of that id: a bar holds thousands.
    auto hint = m_commandHints.find(id);
    if (hint == m_commandHints.end())
        hint = m_commandHints.emplace(id, hostCommandHint(id)).first;
    if (lazy)
        action->setPendingTip(hint->second);
    else
        action->setStatusTip(hint->second);
    if (id == std::int16_t(HostCommand::MenuViewSpeedBar)) {
        // Shows whether the bar is on; the command itself turns it over.
        action->setCheckable(true);
        action->setChecked(isSpeedBarShowing());
        m_speedBarItems.push_back(action);
    }
    // A lazy popup's items are delivered by the popup.
    if (!lazy)
        connect(action, &QAction::triggered, this, [this, id] { chooseLater(id); });
    return action;
}

QAction* Desktop::addEntry(QWidget* menu, const MenuEntry& entry, QAction* before)
{
    QAction* added = nullptr;
    switch (entry.kind) {
    case MenuEntry::Kind::Item: {
        QAction* action = commandAction(QString::fromStdString(entry.text), entry.id, menu, entry.attributes);
        // The state belongs on the action: an enabled action in a disabled menu still fires.
        action->setEnabled(!(entry.attributes & (MenuDisabled | MenuGrayed)));
        if (!entry.hint.empty()) {
            static_cast<EntryAction*>(action)->setPendingTip(QString());
            action->setStatusTip(QString::fromStdString(entry.hint));
        } else if (entry.hintRef >= 0) {
            auto* item = static_cast<EntryAction*>(action);
            item->setPendingTip(QString());
            item->hintSource = entry.hintSource;
            item->hintRef = entry.hintRef;
            // Only a lazy popup tells of its items hovered: elsewhere the text goes on now.
            if (!qobject_cast<LazyMenu*>(menu))
                item->givePendingTip();
        }
        if (entry.attributes & MenuHiLited) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
        added = action;
        break;
    }
    case MenuEntry::Kind::Separator:
    case MenuEntry::Kind::Bar:
    case MenuEntry::Kind::Break: {
        // A QMenu would show a bar and a break as separator lines; a popup that holds
        // them is a ColumnMenu, which starts a column at each.
        auto* separator = new EntryAction(QString(), menu, entry.kind, 0);
        separator->setSeparator(true);
        if (auto* columns = qobject_cast<ColumnMenu*>(menu); columns && entry.kind != MenuEntry::Kind::Separator)
            columns->setDivider(separator, entry.kind == MenuEntry::Kind::Bar ? ColumnMenu::Divider::Bar
                                                                              : ColumnMenu::Divider::Break);
        added = separator;
        break;
    }
    case MenuEntry::Kind::PopUp: {
        const QString title = QString::fromStdString(entry.text);
        LazyMenu* popup = entry.entries && ColumnMenu::showsColumns(*entry.entries)
            ? new ColumnMenu(title, entry.entries, *this, menu)
            : new LazyMenu(title, entry.entries, *this, menu);
        // A popup in columns moves its highlight itself.
        if (m_menuStyle && !qobject_cast<ColumnMenu*>(popup))
            popup->setStyle(m_menuStyle);
        // A popup with nothing to choose for this user shows disabled instead of opening empty.
        if (!entry.entries || !holdsItem(*entry.entries)) {
            popup->menuAction()->setEnabled(false);
            popup->menuAction()->setStatusTip(tr("Nothing in this menu is available with your security code"));
        }
        added = popup->menuAction();
        break;
    }
    }
    if (added)
        menu->insertAction(before, added);
    return added;
}

void Desktop::clearMenuBar()
{
    for (const QPointer<QAction>& action : m_keyActions)
        if (action)
            action->deleteLater();
    m_keyActions.clear();
    // Actions of the bar being replaced go later; those already gone leave the lists.
    std::erase_if(m_speedBarItems, [](const QPointer<QAction>& action) { return !action; });
    std::erase_if(m_editActions, [](const QPointer<QAction>& action) { return !action; });
    QMenuBar* bar = shownBar();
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

void Desktop::showApplicationMenu(std::shared_ptr<const std::vector<MenuEntry>> entries,
                                  std::optional<std::string> codeString)
{
    m_ownMenuOwed = false;
    QMenuBar* bar = shownBar();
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
    addDesignMenu(bar);
    if (visible)
        bar->show();
    bindKeys(*entries);
    if (m_host.user && !m_host.userFromServer)
        addSignOutToFile();
    m_shownEntries = std::move(entries);
    m_offeredIds.reset();
    m_applicationMenu = true;
    placeFindItem();
    updateFavouritesBar();
    m_codeString = std::move(codeString);
    m_codeLabel->setText(m_codeString ? tr("Security code: %1").arg(QString::fromStdString(*m_codeString)) : QString());
}

void Desktop::bindKeys(const std::vector<MenuEntry>& entries)
{
    // Every popup's items, also those not yet filled: a key works before its popup
    // was ever opened. A key that two items claim binds neither.
    struct Claim {
        const MenuEntry* first = nullptr;
        int count = 0;
    };
    std::vector<Claim> claims;
    std::map<QString, std::size_t> claimOfKey;
    // Items repeat the same few keys: each text after the tab is read once, and
    // names the claim of its key (or none).
    std::map<std::string, std::optional<std::size_t>, std::less<>> claimOfText;
    forEachItem(entries, [&](const MenuEntry& entry) {
        const std::size_t tab = entry.text.find('\t');
        if (tab == std::string::npos)
            return;
        const std::string_view keys = std::string_view(entry.text).substr(tab);
        auto named = claimOfText.find(keys);
        if (named == claimOfText.end()) {
            std::optional<std::size_t> claim;
            const QKeySequence key = itemKey(QString::fromUtf8(keys.data(), qsizetype(keys.size())));
            if (!key.isEmpty()) {
                const auto [slot, added] = claimOfKey.try_emplace(key.toString(QKeySequence::PortableText), claims.size());
                if (added)
                    claims.emplace_back();
                claim = slot->second;
            }
            named = claimOfText.emplace(std::string(keys), claim).first;
        }
        if (named->second) {
            Claim& claim = claims[*named->second];
            if (claim.count++ == 0)
                claim.first = &entry;
        }
    });
    // An item of the application's that names Ctrl+K keeps the key (or, claimed
    // twice, leaves it to none): the finder is then reached from the menu.
    m_findAction->setShortcut(claimOfKey.count("Ctrl+K") ? QKeySequence() : QKeySequence(Qt::CTRL | Qt::Key_K));
    m_closeFormKey->setEnabled(!claimOfKey.count("Ctrl+F4"));
    for (const auto& [key, slot] : claimOfKey) {
        if (claims[slot].count != 1)
            continue;
        const MenuEntry& entry = *claims[slot].first;
        // The shown item stays without a shortcut of its own, so that the key is not
        // claimed twice once its popup is filled.
        QAction* action = commandAction(QString::fromStdString(entry.text), entry.id, this, entry.attributes);
        std::erase(m_speedBarItems, QPointer<QAction>(action));
        action->setCheckable(false);
        action->setShortcut(QKeySequence::fromString(key, QKeySequence::PortableText));
        action->setEnabled(!(entry.attributes & (MenuDisabled | MenuGrayed)));
        addAction(action);
        m_keyActions.push_back(action);
        // A key is a use of its item too, for the finder's recent items.
        connect(action, &QAction::triggered, this, [this, id = entry.id] {
            if (!m_shownEntries)
                return;
            for (const FinderItem& item : finderItems(*m_shownEntries, FinderHints::Omitted))
                if (item.id == id) {
                    finderState().used(item.path);
                    return;
                }
        });
    }
}

std::map<QString, std::int16_t> Desktop::boundKeys() const
{
    std::map<QString, std::int16_t> keys;
    for (const QPointer<QAction>& action : m_keyActions)
        if (action && action->isEnabled())
            keys[action->shortcut().toString(QKeySequence::PortableText)] = menuItemId(action);
    return keys;
}

void Desktop::showOwnMenu()
{
    clearMenuBar();
    m_applicationMenu = false;
    m_shownEntries.reset();
    m_offeredIds.reset();
    m_findAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m_closeFormKey->setEnabled(true);
    m_codeString.reset();
    m_codeLabel->setText(QString());
    m_signOut = nullptr; // went with the bar
    m_signOutShown = m_host.user.has_value() && !m_host.userFromServer;
    m_ownMenuOwed = true;
    standInOwnTitles();
    // A window on the screen shows the bar at once. One not yet drawn (a start shows
    // the window, then opens the startup form from the event loop, whose bar takes
    // this one's place) gets it once the event loop has done what is queued before
    // it, or earlier when it draws or the bar is read.
    if (m_drawn)
        makeOwedMenu();
    else if (isVisible())
        postOwedMenu();
    updateEditActions();
    updateFavouritesBar();
}

QMenuBar* Desktop::menuBar()
{
    makeOwedMenu();
    return shownBar();
}

void Desktop::makeOwedMenu()
{
    if (!m_ownMenuOwed)
        return;
    m_ownMenuOwed = false;
    buildOwnMenu();
    updateEditActions();
    // Laid out now: the bar may be made just before the window draws.
    if (isVisible() && layout()) {
        shownBar()->updateGeometry();
        layout()->activate();
    }
}

void Desktop::postOwedMenu()
{
    if (m_ownMenuPosted)
        return;
    m_ownMenuPosted = true;
    // After the events already queued, among them a start's opening of its form.
    QCoreApplication::postEvent(this, new QEvent(ownMenuDue()), Qt::LowEventPriority);
}

void Desktop::customEvent(QEvent* event)
{
    if (event->type() != ownMenuDue())
        return QMainWindow::customEvent(event);
    m_ownMenuPosted = false;
    makeOwedMenu();
}

void Desktop::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_ownMenuOwed)
        postOwedMenu();
}

void Desktop::paintEvent(QPaintEvent* event)
{
    // A picture taken of a window that the screen has not yet shown (grab()) paints
    // the window before its children: the bar is made and laid out in time.
    makeOwedMenu();
    QMainWindow::paintEvent(event);
}

void Desktop::standInOwnTitles()
{
    // The titles alone, as plain actions, until the bar is made: a window shown
    // meanwhile lays out as it will with the bar (its height, its rows), so that a
    // form window placed against it before then (a start's) fits the window drawn.
    QMenuBar* bar = shownBar();
    for (QAction* title : bar->actions())
        delete title;
    QStringList titles { tr("&File"), tr("&Edit"), tr("&View"), tr("&Window") };
    if (m_designMenu)
        titles << tr("&Tools");
    titles << tr("&Help");
    for (const QString& title : titles)
        bar->addAction(new QAction(title, bar));
}

void Desktop::buildOwnMenu()
{
    QMenuBar* bar = shownBar();
    for (QAction* title : bar->actions())
        delete title;
    using C = HostCommand;
    // The desktop's own items bind the keys their text names.
    const auto item = [this](QMenu* menu, const QString& text, C id) {
        QAction* action = commandAction(text, std::int16_t(id), menu);
        if (const QKeySequence key = itemKey(text); !key.isEmpty())
            action->setShortcut(key);
        menu->addAction(action);
        return action;
    };

    QMenu* file = bar->addMenu(tr("&File"));
    addFileList(file->addMenu(tr("&Open Form")), "form", [this](const std::string& name) { m_host.openFormFromDesktop(name); });
    addFileList(file->addMenu(tr("Open &Report")), "report", [this](const std::string& name) { m_host.openReportFromDesktop(name); });
    file->addSeparator();
    m_signOut = addSignOut(file);
    m_signOut->setVisible(m_signOutShown);
    item(file, tr("E&xit"), C::MenuFileExit);

    QMenu* edit = bar->addMenu(tr("&Edit"));
    edit->installEventFilter(this);
    for (const auto& [text, id] : { std::pair { QT_TR_NOOP("&Undo\tCtrl+Z"), C::MenuEditUndo },
                                    { QT_TR_NOOP("&Redo\tCtrl+Y"), C::MenuEditRedo }, { "", C::MenuEditUndo },
                                    { QT_TR_NOOP("Cu&t\tCtrl+X"), C::MenuEditCut }, { QT_TR_NOOP("&Copy\tCtrl+C"), C::MenuEditCopy },
                                    { QT_TR_NOOP("&Paste\tCtrl+V"), C::MenuEditPaste },
                                    { QT_TR_NOOP("Select &All"), C::MenuEditSelectAll } }) {
        if (!*text)
            edit->addSeparator();
        else
            m_editActions.push_back(item(edit, tr(text), id));
    }

    QMenu* view = bar->addMenu(tr("&View"));
    item(view, tr("&Speed Bar"), C::MenuViewSpeedBar);

    QMenu* window = bar->addMenu(tr("&Window"));
    item(window, tr("&Tile"), C::MenuWindowTile);
    item(window, tr("&Cascade"), C::MenuWindowCascade);
    item(window, tr("&Next\tCtrl+F6"), C::MenuWindowNext);
    window->addSeparator();
    window->addAction(m_findAction);
    connect(window, &QMenu::aboutToShow, window, [this, window] { fillWindowList(window); });

    addDesignMenu(bar);

    QMenu* help = bar->addMenu(tr("&Help"));
    item(help, tr("&About menudesk"), C::MenuHelpAbout);
}

void Desktop::addDesignMenu(QMenuBar* bar, QAction* before)
{
    if (!m_designMenu)
        return;
    const auto addTo = [this](QMenu* tools) {
        QAction* design = tools->addAction(tr("&Design Menu"));
        design->setObjectName("designMenu");
        connect(design, &QAction::triggered, this, [this] { m_designMenu(); });
    };
    // At the end of the Tools popup the bar has already, once its own items are there:
    // a second Tools title would share its letter. A bar without one gets its own.
    for (QAction* action : bar->actions()) {
        QMenu* menu = action->menu();
        if (!menu || withoutMnemonics(action->text()).compare("Tools", Qt::CaseInsensitive) != 0)
            continue;
        connect(menu, &QMenu::aboutToShow, menu, [menu, addTo] {
            if (menu->findChild<QAction*>("designMenu", Qt::FindDirectChildrenOnly))
                return;
            if (auto* lazy = qobject_cast<LazyMenu*>(menu))
                lazy->fill();
            menu->addSeparator();
            addTo(menu);
        });
        return;
    }
    auto* tools = new QMenu(tr("&Tools"), bar);
    if (before)
        bar->insertMenu(before, tools);
    else
        bar->addMenu(tools);
    addTo(tools);
}

void Desktop::setDesignMenu(std::function<void()> open)
{
    const bool had = bool(m_designMenu);
    m_designMenu = std::move(open);
    // The item calls whichever function is set when it is chosen: a bar that has it
    // keeps it. The desktop's own bar is not built again (at a start it is replaced by
    // the application's before it is drawn): its Tools title goes in before Help, where
    // showOwnMenu puts it.
    if (m_applicationMenu || had == bool(m_designMenu))
        return;
    // An own bar not yet made gets the title when it is; its stand-in goes before Help.
    if (m_ownMenuOwed) {
        const QList<QAction*> standIns = shownBar()->actions();
        if (m_designMenu && !standIns.isEmpty())
            shownBar()->insertAction(standIns.last(), new QAction(tr("&Tools"), shownBar()));
        else
            standInOwnTitles();
        return;
    }
    const QList<QAction*> titles = shownBar()->actions();
    if (!m_designMenu || titles.isEmpty())
        showOwnMenu();
    else
        addDesignMenu(shownBar(), titles.last());
}

void Desktop::fillWindowList(QMenu* menu)
{
    for (QAction* action : menu->actions())
        if (action->property("menudeskWindowList").toBool())
            delete action;
    std::vector<std::pair<std::uint64_t, QString>> windows;
    std::map<QString, int> count;
    for (QMdiSubWindow* sub : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
        const QVariant id = sub->property("menudeskWindow");
        if (!id.isValid() || !m_host.window(id.toULongLong()))
            continue;
        windows.emplace_back(id.toULongLong(), sub->windowTitle());
        ++count[sub->windowTitle()];
    }
    if (windows.empty())
        return;
    QAction* separator = menu->addSeparator();
    separator->setProperty("menudeskWindowList", true);
    // Titles that repeat get a number each, in the menu only: the windows keep theirs.
    std::map<QString, int> seen;
    const QMdiSubWindow* active = m_mdi->activeSubWindow();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& [id, title] = windows[i];
        QString text = title;
        text.replace('&', "&&");
        if (count[title] > 1)
            text += QString(":%1").arg(++seen[title]);
        if (i < 9)
            text = QString("&%1 ").arg(i + 1) + text;
        QAction* action = menu->addAction(text);
        action->setProperty("menudeskWindowList", true);
        action->setCheckable(true);
        action->setChecked(active && active->property("menudeskWindow").toULongLong() == id);
        action->setStatusTip(tr("Brings %1 to the top").arg(title));
        const std::uint64_t window = id;
        connect(action, &QAction::triggered, this, [this, window] {
            QMetaObject::invokeMethod(this, [this, window] { m_host.bringToTop(window); }, Qt::QueuedConnection);
        });
    }
}

void Desktop::updateEditActions()
{
    // The host's window list is made after the desktop and goes before it: while the
    // desktop is made or destroyed there is no field.
    const FormWindow* form = m_constructed ? m_host.topForm() : nullptr;
    const bool field = form && qobject_cast<QLineEdit*>(form->focusedWidget());
    if (!m_constructed && m_destroying)
        return;
    for (const QPointer<QAction>& action : m_editActions) {
        if (!action)
            continue;
        action->setEnabled(field);
        action->setStatusTip(field ? hostCommandHint(menuItemId(action))
                                   : tr("Works on the field that has the focus; no field has it"));
    }
}

void Desktop::updateSpeedBarActions()
{
    for (const QPointer<QAction>& action : m_speedBarItems)
        if (action)
            action->setChecked(isSpeedBarShowing());
}

void Desktop::addFileList(QMenu* menu, const QString& suffix, std::function<void(const std::string&)> open)
{
    // Listed anew each time it opens: the folder may have changed.
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, suffix, open] {
        menu->clear();
        QStringList files = applicationFileNames(QString::fromStdString(m_host.options.workDir), suffix);
        // A signed-in user is offered the forms that the rows visible to the user open.
        if (suffix == "form" && m_host.user) {
            try {
                const std::vector<std::string> forms = m_host.formsOfUser().value_or(std::vector<std::string> {});
                files.removeIf([&](const QString& file) {
                    return std::none_of(forms.begin(), forms.end(),
                                        [&](const std::string& form) { return equalsIgnoreCase(form, file.toStdString()); });
                });
            } catch (const Failure&) {
                files.clear();
            }
        }
        if (files.isEmpty())
            menu->addAction(tr("(none in %1)").arg(QString::fromStdString(m_host.options.workDir)))->setEnabled(false);
        for (const QString& file : files) {
            const std::string name = file.toStdString();
            menu->addAction(QString::fromStdString(name), this, [this, open, name] {
                // From the event loop, as menu choices are: the form may replace this menu.
                QMetaObject::invokeMethod(this, [open, name] { open(name); }, Qt::QueuedConnection);
            });
        }
    });
}

std::vector<MenuEntry> Desktop::shownMenu(StatusTexts texts)
{
    const ReadBack bar(menuBar()->actions(), texts);
    return bar.entries(menuBar()->actions());
}

void Desktop::buildSpeedBar()
{
    using C = HostCommand;
    m_speedBar = addToolBar(tr("Speed Bar"));
    m_speedBar->setObjectName("speedBar");
    m_speedBar->setAccessibleName(tr("Speed Bar"));
    m_speedBar->setMovable(false);
    m_speedBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The bar has no button that hides it: a user without the Speed Bar item would
    // have no way to bring it back.
    connect(m_speedBar, &QToolBar::visibilityChanged, this, [this] { updateSpeedBarActions(); });
    m_speedBar->toggleViewAction()->setEnabled(false);
    // Tool-bar buttons keep a tab in their text, so each gets a text of its own.
    const auto button = [this](const QString& text, C id, const char* icon) {
        QAction* action = commandAction(text, std::int16_t(id), m_speedBar);
        action->setIcon(resourceIcon(icon));
        m_speedBar->addAction(action);
        return action;
    };
    m_editActions.push_back(button(tr("Cut"), C::MenuEditCut, "edit-cut"));
    m_editActions.push_back(button(tr("Copy"), C::MenuEditCopy, "edit-copy"));
    m_editActions.push_back(button(tr("Paste"), C::MenuEditPaste, "edit-paste"));
    m_speedBar->addSeparator();
    button(tr("Tile"), C::MenuWindowTile, "view-tile");
    button(tr("Cascade"), C::MenuWindowCascade, "view-cascade");
}

bool Desktop::offersChoice(std::int16_t id)
{
    if (!m_applicationMenu || !m_shownEntries || id <= UserMenu || id > UserMenuMax)
        return false;
    if (!m_offeredIds) {
        std::vector<bool> offered(std::size_t(UserMenuMax - UserMenu) + 1, false);
        forEachItem(*m_shownEntries, [&](const MenuEntry& entry) {
            if (entry.id > UserMenu && entry.id <= UserMenuMax && !(entry.attributes & (MenuDisabled | MenuGrayed)))
                offered[std::size_t(entry.id - UserMenu)] = true;
        });
        m_offeredIds = std::move(offered);
    }
    return (*m_offeredIds)[std::size_t(id - UserMenu)];
}

void Desktop::showUser(const User* user)
{
    QString text;
    if (user) {
        text = "User: " + QString::fromStdString(user->login);
        if (!user->name.empty())
            text += " (" + QString::fromStdString(user->name) + ")";
    }
    m_userLabel->setText(text);
    m_signOutShown = user != nullptr && !m_host.userFromServer;
    if (m_signOut)
        m_signOut->setVisible(m_signOutShown);
}

QString Desktop::userText() const { return m_userLabel->text(); }

QAction* Desktop::addSignOut(QMenu* menu)
{
    QAction* action = menu->addAction("Sign &Out", this, [this] {
        // From the event loop: signing out replaces this menu.
        QMetaObject::invokeMethod(this, [this] { m_host.signOut(); }, Qt::QueuedConnection);
    });
    action->setObjectName("signOut");
    action->setStatusTip("Closes every window and signs the user out");
    return action;
}

void Desktop::addSignOutToFile()
{
    // The application's File popup gets it at its end, once its own items are there.
    for (QAction* action : shownBar()->actions()) {
        auto* file = qobject_cast<LazyMenu*>(action->menu());
        if (!file || action->text().remove('&').compare("File", Qt::CaseInsensitive) != 0)
            continue;
        connect(file, &QMenu::aboutToShow, file, [this, file] {
            if (file->findChild<QAction*>("signOut", Qt::FindDirectChildrenOnly))
                return;
            file->fill();
            file->addSeparator();
            addSignOut(file)->setParent(file);
        });
        return;
    }
}

void Desktop::identifyApplication(const QString& startTitle)
{
    const QDir folder(QString::fromStdString(m_host.options.workDir));
    QString name, iconFile;
    const QString settings = folder.filePath("application.json");
    if (isRegularFile(settings)) {
        QFile file(settings);
        // A few names: a larger file is no settings file of ours.
        if (file.size() <= 64 * 1024 && file.open(QIODevice::ReadOnly)) {
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            name = object.value("name").toString().simplified();
            iconFile = object.value("icon").toString();
        }
    }
    if (name.isEmpty())
        name = startTitle.simplified();
    if (!name.isEmpty())
        setWindowTitle(QString::fromStdString(elidedText(name.toStdString(), 100)));
    // Only a file of the folder itself: no path may lead out of it.
    QStringList candidates;
    if (!iconFile.isEmpty() && !iconFile.contains('/') && !iconFile.contains('\\') && iconFile != ".." && iconFile != ".")
        candidates << iconFile;
    candidates << "icon.svg" << "icon.png";
    for (const QString& candidate : candidates) {
        const QString path = folder.filePath(candidate);
        if (!isRegularFile(path))
            continue;
        // A file that draws nothing (no image, or a broken one) is no icon.
        const QIcon icon(path);
        if (!icon.pixmap(32).isNull()) {
            setWindowIcon(icon);
            break;
        }
    }
}

void Desktop::placeFindItem()
{
    // At the end of the application's Window popup, after what the table puts there.
    for (QAction* action : shownBar()->actions()) {
        QMenu* menu = action->menu();
        if (!menu || withoutMnemonics(action->text()).compare("Window", Qt::CaseInsensitive) != 0)
            continue;
        connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
            if (menu->actions().contains(m_findAction))
                return;
            menu->addSeparator();
            menu->addAction(m_findAction);
        });
        return;
    }
}

FinderState& Desktop::finderState()
{
    // Kept per application and user: after a sign-out the next user's own lists. The
    // box reads the state it was made with, so it goes with it.
    const QString user = m_host.user ? QString::fromStdString(m_host.user->login) : QString();
    if (!m_finderState || m_finderUser != user) {
        if (m_finder) {
            m_finder->hide();
            m_finder->deleteLater();
            m_finder = nullptr;
        }
        m_finderState = std::make_unique<FinderState>(FinderState::fileFor(QString::fromStdString(m_host.options.workDir), user));
        m_finderUser = user;
    }
    return *m_finderState;
}

std::vector<FinderItem> Desktop::choosableItems()
{
    if (m_applicationMenu && m_shownEntries)
        return finderItems(*m_shownEntries);
    // The desktop's own bar, whose Edit items are enabled as the focus allows.
    std::vector<FinderItem> items;
    std::function<void(const QList<QAction*>&, const QString&)> walk = [&](const QList<QAction*>& actions, const QString& prefix) {
        for (QAction* action : actions) {
            if (!action->isEnabled() || action->isSeparator())
                continue;
            if (QMenu* menu = action->menu())
                walk(menu->actions(), prefix + withoutMnemonics(action->text()) + " \u203a ");
            else if (const std::int16_t id = menuItemId(action); id != 0)
                items.push_back({ id, prefix + withoutMnemonics(action->text()),
                                  action->shortcut().toString(QKeySequence::NativeText), statusTipOf(action) });
        }
    };
    walk(menuBar()->actions(), QString());
    return items;
}

void Desktop::openFinder()
{
    if (!m_finder) {
        m_finder = new Finder(finderState(), this);
        connect(m_finder, &Finder::chosen, this, [this](const FinderItem& item) { runItem(item); });
        connect(m_finder, &Finder::favouritesChanged, this, &Desktop::updateFavouritesBar);
    }
    // A popup of the bar closes first: the finder takes the keys.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    m_finder->open(choosableItems());
}

void Desktop::runItem(const FinderItem& item)
{
    finderState().used(item.path);
    chooseLater(item.id);
}

void Desktop::setFavourite(const QString& path, bool favourite)
{
    finderState().setFavourite(path, favourite);
    updateFavouritesBar();
}

void Desktop::noteChosen(const QAction* action)
{
    // The item's path: its text, after the titles of the popups it is in.
    QString path = withoutMnemonics(action->text());
    for (const auto* menu = qobject_cast<const QMenu*>(action->parent()); menu;
         menu = qobject_cast<const QMenu*>(menu->parent()))
        path = withoutMnemonics(menu->title()) + " \u203a " + path;
    finderState().used(path);
}

void Desktop::offerStar(QMenu* menu, QAction* action, const QPoint& globalAt)
{
    QString path = withoutMnemonics(action->text());
    for (const auto* up = qobject_cast<const QMenu*>(action->parent()); up; up = qobject_cast<const QMenu*>(up->parent()))
        path = withoutMnemonics(up->title()) + " \u203a " + path;
    const bool starred = finderState().isFavourite(path);
    if (!m_starMenu) {
        m_starMenu = new QMenu(this);
        m_starMenu->setObjectName("starMenu");
    }
    m_starMenu->clear();
    QAction* star = m_starMenu->addAction(starred ? tr("Remove from Favourites") : tr("Add to Favourites"));
    connect(star, &QAction::triggered, this, [this, path, starred] { setFavourite(path, !starred); });
    Q_UNUSED(menu);
    m_starMenu->popup(globalAt);
}

void Desktop::updateFavouritesBar()
{
    for (const QPointer<QAction>& button : m_favouriteButtons)
        if (button)
            button->deleteLater();
    m_favouriteButtons.clear();
    if (m_favouritesStart)
        m_favouritesStart->setVisible(false);
    const FinderState& state = finderState();
    if (state.favourites().isEmpty())
        return;
    // Without the hints: the bar's own source would read every row for them.
    const std::vector<FinderItem> items = m_applicationMenu && m_shownEntries
        ? finderItems(*m_shownEntries, FinderHints::Omitted) : choosableItems();
    for (const QString& path : state.favourites()) {
        const auto found = std::find_if(items.begin(), items.end(), [&](const FinderItem& i) { return i.path == path; });
        if (found == items.end())
            continue;
        if (!m_favouritesStart) {
            m_favouritesStart = m_speedBar->addSeparator();
            m_favouritesStart->setObjectName("favourites");
        }
        m_favouritesStart->setVisible(true);
        auto* button = new QAction(path.section(QStringLiteral(" \u203a "), -1), m_speedBar);
        button->setObjectName("favourite");
        button->setToolTip(found->hint.isEmpty() ? path : path + "\n" + found->hint);
        button->setStatusTip(found->hint.isEmpty() ? path : found->hint);
        const FinderItem item = *found;
        connect(button, &QAction::triggered, this, [this, item] { runItem(item); });
        m_speedBar->addAction(button);
        m_favouriteButtons.push_back(button);
    }
}

bool Desktop::isSpeedBarShowing() const { return !m_speedBar->isHidden(); }
void Desktop::setSpeedBarShowing(bool showing) { m_speedBar->setVisible(showing); }

void Desktop::showStatus(const std::string& text)
{
    m_applicationMessage = QString::fromStdString(text);
    statusBar()->showMessage(m_applicationMessage);
    emit statusShown(m_applicationMessage);
}

void Desktop::clearApplicationMessage()
{
    if (!m_applicationMessage.isEmpty() && statusBar()->currentMessage() == m_applicationMessage)
        statusBar()->clearMessage();
    m_applicationMessage.clear();
}

QString Desktop::statusText() const { return statusBar()->currentMessage(); }
QString Desktop::codeStringText() const { return m_codeLabel->text(); }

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
