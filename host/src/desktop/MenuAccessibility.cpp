/*
 * Tells assistive technology about menu items through an accessible interface for each QAction
 * that a menu or menu bar holds. installMenuAccessibility registers a factory with Qt, which calls
 * it when an object's interface is first wanted; the factory wraps the action and leaves other
 * objects to Qt. The wrapper stores nothing but the action and looks up the owning widget, the
 * submenu and the spoken texts at each question, so changes to the menu show at once. Names,
 * shortcuts and mnemonics come from menuItemSpeech, which takes the item's text apart at its tab.
 */
#include "MenuAccessibility.h"

#include "ColumnMenu.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace host {

namespace {

// The index of the mnemonic's letter, -1 without one; "&&" is a plain ampersand.
qsizetype mnemonicIndex(const QString& text)
{
    // Stops one short of the end, so a lone ampersand there marks nothing. In "A&&B&c" the pair at
    // 1 and 2 is stepped over as one, and the ampersand at 4 gives index 5, the c.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return i + 1;
        ++i;
    }
    return -1;
}

// Drops the mnemonic marks and halves the pairs: "R&&D &x" becomes "R&D x".
QString withoutAmpersands(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Steps onto the character after the ampersand and copies it unexamined, which is how "&&"
        // leaves one. An ampersand at the very end has nothing after it and is dropped.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        plain += text[i];
    }
    return plain;
}

// The key sequence that a shown key column names, empty when it names none.
QKeySequence namedKey(const QString& column)
{
    // PortableText reads the same English key names under every locale.
    const QKeySequence key = QKeySequence::fromString(column, QKeySequence::PortableText);
    if (key.isEmpty())
        return {};
    // A sequence may hold several chords; one that names no key makes the whole column count as
    // words.
    for (int i = 0; i < key.count(); ++i) {
        const Qt::Key k = key[i].key();
        // "Ctrl+" and the like parse, but name no key.
        if (k == Qt::Key_unknown || k == 0 || k == Qt::Key_Control || k == Qt::Key_Shift || k == Qt::Key_Alt
            || k == Qt::Key_Meta)
            return {};
    }
    return key;
}

// The menu or bar that shows the action. An action is asked about through the widget
// that holds it, so that widget is there; a popup's own action is held by its parent.
QWidget* ownerOf(const QAction* action)
{
    // Other holders, such as a tool bar, are passed over. If several menus hold the action, the
    // first one listed answers for it.
    for (QObject* object : action->associatedObjects())
        if (qobject_cast<QMenu*>(object) || qobject_cast<QMenuBar*>(object))
            return static_cast<QWidget*>(object);
    return nullptr;
}

// One menu item as a screen reader sees it: its parent is the menu or bar that shows it, and its
// one possible child is its submenu. A reader may keep the interface longer than the action or its
// menu lives, so the methods check for both before using them.
class MenuItemInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit MenuItemInterface(QAction* action)
        : m_action(action)
    {
    }

    bool isValid() const override { return m_action && owner(); }
    QObject* object() const override { return m_action; }
    QWindow* window() const override
    {
        QWidget* own = owner();
        return own && own->window() ? own->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        QWidget* own = owner();
        return own ? QAccessible::queryAccessibleInterface(own) : nullptr;
    }
    QAccessibleInterface* child(int index) const override
    {
        QMenu* menu = submenu();
        return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int childCount() const override { return submenu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        QMenu* menu = submenu();
        return menu && child && child->object() == menu ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* inner = child(0);
        return inner && inner->rect().contains(x, y) ? inner : nullptr;
    }
    QAccessible::Role role() const override
    {
        return m_action && m_action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        QWidget* own = owner();
        if (!m_action || !own)
            return s;
        if (!own->testAttribute(Qt::WA_WState_Visible) || !m_action->isVisible())
            s.invisible = true;
        // The highlighted item is reported as focused, since actions are not widgets and cannot
        // hold the keyboard focus themselves.
        if (auto* menu = qobject_cast<QMenu*>(own); menu && menu->activeAction() == m_action)
            s.focused = true;
        else if (auto* bar = qobject_cast<QMenuBar*>(own); bar && bar->activeAction() == m_action)
            s.focused = true;
        if (own->style()->styleHint(QStyle::SH_Menu_MouseTracking))
            s.hotTracked = true;
        if (m_action->isSeparator() || !m_action->isEnabled())
            s.disabled = true;
        s.checkable = m_action->isCheckable();
        s.checked = m_action->isChecked();
        if (submenu())
            s.hasPopup = true;
        return s;
    }
    QRect rect() const override
    {
        QWidget* own = owner();
        if (!m_action || !own)
            return {};
        QRect r;
        // Tested before the general classes, whose actionGeometry would otherwise answer in place
        // of itemGeometry.
        if (auto* columns = qobject_cast<ColumnMenu*>(own))
            r = columns->itemGeometry(m_action);
        else if (auto* menu = qobject_cast<QMenu*>(own))
            r = menu->actionGeometry(m_action);
        else if (auto* bar = qobject_cast<QMenuBar*>(own))
            r = bar->actionGeometry(m_action);
        // A null rectangle is passed on unmapped; mapping it would place an item without geometry
        // at the owner's top left corner.
        return r.isNull() ? r : QRect(own->mapToGlobal(r.topLeft()), r.size());
    }
    QString text(QAccessible::Text t) const override
    {
        if (!m_action)
            return {};
        const MenuItemSpeech speech = menuItemSpeech(*m_action);
        switch (t) {
        case QAccessible::Name: return speech.name;
        case QAccessible::Accelerator:
            // One key is told, the shortcut before the mnemonic: "Cu&t\tCtrl+X" gives "Ctrl+X",
            // "&File" gives "Alt+F".
            return speech.shortcut.isEmpty() ? speech.mnemonic : speech.shortcut.toString(QKeySequence::PortableText);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is the second base and lies at another address
        // than the object, which a bare void pointer would lose.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!m_action || m_action->isSeparator())
            return {};
        return { submenu() ? showMenuAction() : pressAction() };
    }
    void doAction(const QString& name) override
    {
        if (!m_action || !m_action->isEnabled())
            return;
        if (name == pressAction()) {
            m_action->trigger();
        } else if (name == showMenuAction()) {
            // Works as a toggle: an open submenu is hidden, a closed one is opened through its
            // owner, so the owner's highlight moves along with it.
            QMenu* menu = submenu();
            if (menu && menu->isVisible())
                menu->hide();
            else if (auto* bar = qobject_cast<QMenuBar*>(owner()))
                bar->setActiveAction(m_action);
            else if (auto* parentMenu = qobject_cast<QMenu*>(owner()))
                parentMenu->setActiveAction(m_action);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (!m_action || !actionNames().contains(name))
            return {};
        // Mnemonics are left out here; text() tells them as the accelerator when there is no
        // shortcut.
        const QKeySequence key = menuItemSpeech(*m_action).shortcut;
        return key.isEmpty() ? QStringList() : QStringList { key.toString(QKeySequence::PortableText) };
    }

private:
    QWidget* owner() const { return m_action ? ownerOf(m_action) : nullptr; }
    QMenu* submenu() const { return m_action ? m_action->menu<QMenu*>() : nullptr; }

    // Becomes null when the action is destroyed, which the checks above rely on.
    QPointer<QAction> m_action;
};

QAccessibleInterface* menuItemFactory(const QString& className, QObject* object)
{
    // Only the base class: the walk up from a subclass reaches it.
    if (className != QLatin1String("QAction"))
        return nullptr;
    // Needs no checked cast: Qt passes class names from the object's own inheritance chain.
    auto* action = static_cast<QAction*>(object);
    // An action that no menu holds is left to Qt, which asks again through the menu.
    return ownerOf(action) ? new MenuItemInterface(action) : nullptr;
}

} // namespace

MenuItemSpeech menuItemSpeech(const QAction& action)
{
    const QString text = action.text();
    const qsizetype tab = text.indexOf(u'\t');
    const QString label = tab < 0 ? text : text.left(tab);
    MenuItemSpeech speech;
    speech.name = withoutAmpersands(label).trimmed();
    speech.shortcut = action.shortcut();
    if (tab >= 0) {
        const QString column = text.mid(tab + 1).trimmed();
        const QKeySequence named = namedKey(column);
        // The action's own shortcut wins over the column. With Ctrl+Ins set and "Ctrl+C" in the
        // text, Ctrl+Ins is told and the column is not spoken at all, since it names a key.
        if (speech.shortcut.isEmpty())
            speech.shortcut = named;
        // A column that names no key is read as words, after the name.
        if (named.isEmpty() && !column.isEmpty())
            speech.name += u' ' + column;
    }
    // Searched in the label alone, so an ampersand after the tab makes no mnemonic. The label is
    // still untrimmed here, as the index counts from its start.
    if (const qsizetype letter = mnemonicIndex(label); letter >= 0)
        speech.mnemonic = QStringLiteral("Alt+") + label[letter].toUpper();
    return speech;
}

void installMenuAccessibility()
{
    // A static's initializer runs once, so further calls register nothing.
    static const bool installed = [] {
        QAccessible::installFactory(menuItemFactory);
        return true;
    }();
    (void)installed;
}

} // namespace host
