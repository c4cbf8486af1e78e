/*
 * Lays a QMenu's actions out in several columns and handles their painting, mouse and keyboard
 * itself, while QMenu still opens, closes and triggers. The geometry is computed lazily: whatever
 * changes it sets m_dirty, and the code that reads it goes through updateLayout() first. The
 * highlight lives in two places, QMenu's active action and m_keyboardSubmenu for a submenu's item
 * reached by keyboard but not yet opened; select() keeps them from being set together and
 * highlighted() reads both. Keys and clicks that QMenu should act on are handed to the base class
 * once the right action is active. A parent menu places its submenus, since QMenu would align them
 * to its own one-column layout.
 */
#include "ColumnMenu.h"

#include <QActionEvent>
#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <cstdlib>

namespace host {

ColumnMenu::ColumnMenu(const QString& title, std::shared_ptr<const std::vector<MenuEntry>> entries, Desktop& desktop,
                       QWidget* parent)
    : LazyMenu(title, std::move(entries), desktop, parent)
{
    // After the lazy fill (connected first): whether the menu shows shortcuts depends
    // on where it is opened from, so each opening lays out anew.
    connect(this, &QMenu::aboutToShow, this, [this] { m_dirty = true; });
}

// Looks at this level's entries only, not into submenus; one divider is enough, and an empty list
// gives false.
bool ColumnMenu::showsColumns(const std::vector<MenuEntry>& entries)
{
    return std::any_of(entries.begin(), entries.end(), [](const MenuEntry& entry) {
        return entry.kind == MenuEntry::Kind::Bar || entry.kind == MenuEntry::Kind::Break;
    });
}

// Turns a separator of this menu into the end of a column. It then takes no room as an item, and
// removing the action drops the mark.
void ColumnMenu::setDivider(QAction* separator, Divider divider)
{
    m_dividers.insert(separator, divider);
    m_dirty = true;
}

// At least 1, even for an empty menu, because the layout begins with one column and never removes
// the first.
int ColumnMenu::columns() const
{
    updateLayout();
    return int(m_columns.size());
}

// An action that is not in this menu gives 0, the same as one in the first column.
int ColumnMenu::columnOf(const QAction* action) const
{
    const Item* found = item(action);
    return found ? found->column : 0;
}

// Null for an action that takes no room: a divider, a hidden action, a separator left out of the
// layout, or one that is not in this menu.
QRect ColumnMenu::itemGeometry(const QAction* action) const
{
    const Item* found = item(action);
    return found ? found->rect : QRect();
}

// The x range picks the column, then the rows are searched. The gap between two columns belongs to
// neither and gives nullptr. A visible separator is returned like an item, so callers have to
// check for it.
QAction* ColumnMenu::itemAt(const QPoint& position) const
{
    updateLayout();
    for (const Column& column : m_columns) {
        if (position.x() < column.x || position.x() >= column.x + column.width)
            continue;
        for (int i = column.first; i <= column.last; ++i)
            if (m_items[std::size_t(i)].rect.contains(position))
                return m_items[std::size_t(i)].action;
        return nullptr;
    }
    return nullptr;
}

QList<QRect> ColumnMenu::barLines() const
{
    updateLayout();
    return m_barLines;
}

QAction* ColumnMenu::highlighted() const
{
    QAction* active = activeAction();
    return active ? active : m_keyboardSubmenu;
}

QSize ColumnMenu::sizeHint() const
{
    updateLayout();
    return m_size;
}

// The pointer goes into m_items and is good only until the next layout rebuilds that vector; don't
// keep it across a change to the menu.
const ColumnMenu::Item* ColumnMenu::item(const QAction* action) const
{
    updateLayout();
    const auto found = m_index.constFind(action);
    return found == m_index.constEnd() ? nullptr : &m_items[std::size_t(*found)];
}

void ColumnMenu::updateLayout() const
{
    if (!m_dirty)
        return;
    // Cleared before the work, so that a style or polish step that asks for the size hint returns
    // at once instead of recursing, and one that changes the font marks the layout dirty again.
    m_dirty = false;
    ensurePolished();

    QStyle* style = this->style();
    QStyleOption styleOption;
    styleOption.initFrom(this);
    const int hmargin = style->pixelMetric(QStyle::PM_MenuHMargin, &styleOption, this);
    const int vmargin = style->pixelMetric(QStyle::PM_MenuVMargin, &styleOption, this);
    const int frame = style->pixelMetric(QStyle::PM_MenuPanelWidth, &styleOption, this);
    const int iconSize = style->pixelMetric(QStyle::PM_SmallIconSize, &styleOption, this);
    // With a separator extent of 6 and a horizontal margin of 4 the gap is max(6, 10) = 10.
    const int gap = std::max(style->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, &styleOption, this), 2 * hmargin + 2);
    const QMargins margins = contentsMargins();
    const int left = frame + hmargin + margins.left();
    const int top = frame + vmargin + margins.top();

    const QList<QAction*> actions = this->actions();
    // One entry per action, hidden ones and dividers included, so that an index in m_items is also
    // the index in actions(). An entry that isn't shown keeps a null rect.
    m_items.assign(std::size_t(actions.size()), Item());
    m_columns.assign(1, Column());
    m_index.clear();
    m_index.reserve(actions.size());
    m_barLines.clear();
    m_maxIconWidth = 0;
    m_hasCheckable = false;
    // A pass of its own: the icon width and the room for check marks hold for the whole menu and
    // have to be known before the first item is measured.
    for (const QAction* action : actions) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        m_hasCheckable |= action->isCheckable();
        if (!action->icon().isNull())
            m_maxIconWidth = std::max(m_maxIconWidth, iconSize + 4);
    }

    // Down each column: sizes, and the columns themselves. As in QMenu, a separator
    // does not show at the top or bottom of a column, nor right after another.
    const QFontMetrics menuMetrics = fontMetrics();
    int y = top;
    int shownInColumn = 0;
    int lastShown = -1;
    // Starts as true so that a separator at the top of the column is left out by the same test as
    // a second one in a row.
    bool previousWasSeparator = true;
    // Takes back a separator that ended up last. With top 2, an item 20 high and a separator 5
    // high, y runs 2, 22, 27, goes back to 22, and the column's height is 20.
    const auto endColumn = [&] {
        Column& column = m_columns.back();
        if (lastShown >= 0 && m_items[std::size_t(lastShown)].action->isSeparator()) {
            y -= m_items[std::size_t(lastShown)].rect.height();
            m_items[std::size_t(lastShown)].rect = QRect();
        }
        column.height = y - top;
    };
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QAction* action = actions.at(i);
        Item& entry = m_items[std::size_t(i)];
        entry.action = action;
        m_index.insert(action, int(i));
        const auto divider = m_dividers.constFind(action);
        if (divider != m_dividers.constEnd()) {
            // A divider ends a column that shows something; repeated or leading ones
            // make no empty column, and a bar among them still draws its line.
            if (shownInColumn > 0) {
                endColumn();
                Column next;
                // The divider itself stays outside the new column's range, which begins with the
                // action after it.
                next.first = int(i) + 1;
                next.before = *divider;
                m_columns.push_back(next);
                y = top;
                shownInColumn = 0;
                lastShown = -1;
                previousWasSeparator = true;
            } else if (m_columns.size() > 1 && *divider == Divider::Bar) {
                m_columns.back().before = Divider::Bar;
            }
            entry.column = int(m_columns.size()) - 1;
            // For a column just opened, last is now one less than first, an empty range that the
            // loops skip until an action arrives. A repeated divider falls inside the range but
            // has a null rect.
            m_columns.back().last = int(i);
            continue;
        }
        entry.column = int(m_columns.size()) - 1;
        m_columns.back().last = int(i);
        // A hidden action leaves previousWasSeparator alone, so two separators with only hidden
        // actions between them still show as one.
        if (!action->isVisible() || (action->isSeparator() && previousWasSeparator))
            continue;
        previousWasSeparator = action->isSeparator();

        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        option.maxIconWidth = m_maxIconWidth;
        option.menuHasCheckableItems = m_hasCheckable;
        QSize size;
        if (action->isSeparator()) {
            // A token size; sizeFromContents below gives a separator its real height.
            size = QSize(2, 2);
        } else {
            QString text = option.text;
            // Label and shortcut are measured apart: for "Copy\tCtrl+C" the part after the tab
            // widens tabWidth and "Copy" widens the item. The two maxima are added later, so the
            // shortcuts of a column share one strip.
            const qsizetype tab = text.indexOf(u'\t');
            if (tab >= 0) {
                Column& column = m_columns.back();
                column.tabWidth = std::max(column.tabWidth, menuMetrics.horizontalAdvance(text.mid(tab + 1)));
                text.truncate(tab);
            }
            const QFontMetrics& metrics = option.fontMetrics;
            size.setWidth(metrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, text).width());
            size.setHeight(std::max(metrics.height(), menuMetrics.height()));
            if (!action->icon().isNull())
                size.setHeight(std::max(size.height(), iconSize));
        }
        size = style->sizeFromContents(QStyle::CT_MenuItem, &option, size, this);
        // An item the style gives no size keeps its null rect and doesn't count as shown, so it
        // cannot make a column of its own.
        if (size.isEmpty())
            continue;
        // x stays 0 and the width is the item's own until the pass across, as a column's place
        // depends on the final widths of those before it.
        entry.rect = QRect(0, y, size.width(), size.height());
        y += size.height();
        m_columns.back().width = std::max(m_columns.back().width, size.width());
        ++shownInColumn;
        lastShown = int(i);
    }
    // No divider follows the last column, so it is ended here.
    endColumn();
    // A new column opens only after one that shows something, so at most the last can be empty and
    // one pop_back is enough.
    if (m_columns.size() > 1 && shownInColumn == 0) {
        // Trailing dividers: their entries count in the last column that shows.
        m_columns.pop_back();
        for (Item& entry : m_items)
            entry.column = std::min(entry.column, int(m_columns.size()) - 1);
        m_columns.back().last = int(m_items.size()) - 1;
    }

    // Across: each column as wide as its widest item and its widest shortcut text.
    int contentHeight = 0;
    for (const Column& column : m_columns)
        contentHeight = std::max(contentHeight, column.height);
    int x = left;
    // With left 4, a first column 80 wide plus 30 for shortcuts and a gap of 10, the second column
    // starts at 4 + 110 + 10 = 124. A bar takes the gap before its column and is as tall as the
    // tallest one.
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        Column& column = m_columns[c];
        if (c > 0) {
            if (column.before == Divider::Bar)
                m_barLines.append(QRect(x, top, gap, contentHeight));
            x += gap;
        }
        column.width += column.tabWidth;
        column.x = x;
        // Items are stretched to the column's width, so that the highlight and the mouse cover the
        // whole row and not just the text.
        for (int i = column.first; i <= column.last; ++i) {
            QRect& rect = m_items[std::size_t(i)].rect;
            if (!rect.isNull())
                rect = QRect(x, rect.top(), column.width, rect.height());
        }
        x += column.width;
    }
    // x and top already hold the left and upper margins, so only the right and lower ones are
    // added.
    const QSize content(x + hmargin + frame + margins.right(), top + contentHeight + vmargin + frame + margins.bottom());
    m_size = style->sizeFromContents(QStyle::CT_Menu, &styleOption, content, this);
}

// Watches each added action's submenu, so that eventFilter can place it when it shows. A removed
// action must leave m_keyboardSubmenu and m_dividers, which hold bare pointers and would otherwise
// still refer to it after its deletion.
void ColumnMenu::actionEvent(QActionEvent* event)
{
    if (event->type() == QEvent::ActionAdded && event->action()->menu())
        event->action()->menu()->installEventFilter(this);
    if (event->type() == QEvent::ActionRemoved) {
        if (event->action() == m_keyboardSubmenu)
            m_keyboardSubmenu = nullptr;
        if (QMenu* submenu = event->action()->menu())
            submenu->removeEventFilter(this);
        m_dividers.remove(event->action());
    }
    // Set before the base class runs, which may ask for the size hint and must not get the old
    // one.
    m_dirty = true;
    LazyMenu::actionEvent(event); // resizes to sizeHint() when visible
}

void ColumnMenu::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::LayoutDirectionChange)
        m_dirty = true;
    LazyMenu::changeEvent(event);
}

// Paints the panel, the items, the frame, the background left over and last the bars. emptyArea
// starts as the whole menu and loses what each step covers, so that the final fill doesn't paint
// over it.
void ColumnMenu::paintEvent(QPaintEvent* event)
{
    updateLayout();
    QPainter painter(this);
    QStyle* style = this->style();
    QRegion emptyArea(rect());

    QStyleOptionMenuItem panel;
    panel.initFrom(this);
    panel.state = QStyle::State_None;
    panel.checkType = QStyleOptionMenuItem::NotCheckable;
    panel.maxIconWidth = 0;
    panel.reservedShortcutWidth = 0;
    style->drawPrimitive(QStyle::PE_PanelMenu, &panel, &painter, this);

    const QRect exposed = event->rect();
    for (const Column& column : m_columns) {
        for (int i = column.first; i <= column.last; ++i) {
            const Item& entry = m_items[std::size_t(i)];
            if (entry.rect.isNull() || !exposed.intersects(entry.rect))
                continue;
            emptyArea -= entry.rect;
            QStyleOptionMenuItem option;
            initStyleOption(&option, entry.action);
            option.rect = entry.rect;
            // The column's own shortcut width, while the icon width is the whole menu's: this must
            // match how updateLayout added up the column, or the text would not fit its rect.
            option.reservedShortcutWidth = column.tabWidth;
            option.maxIconWidth = m_maxIconWidth;
            option.menuHasCheckableItems = m_hasCheckable;
            // initStyleOption marks only QMenu's active action as selected, so the item kept in
            // m_keyboardSubmenu is marked here.
            if (entry.action == m_keyboardSubmenu && !activeAction())
                option.state |= QStyle::State_Selected;
            // Keeps a style that draws past its rect out of the neighbouring column.
            painter.setClipRect(entry.rect);
            style->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
        }
    }

    const int frame = style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    if (frame > 0) {
        QRegion border;
        // Four strips, left, right, top and bottom, so that the frame is drawn without touching
        // the items inside.
        border += QRect(0, 0, frame, height());
        border += QRect(width() - frame, 0, frame, height());
        border += QRect(0, 0, width(), frame);
        border += QRect(0, height() - frame, width(), frame);
        painter.setClipRegion(border);
        emptyArea -= border;
        QStyleOptionFrame frameOption;
        frameOption.rect = rect();
        frameOption.palette = palette();
        frameOption.state = QStyle::State_None;
        frameOption.lineWidth = frame;
        frameOption.midLineWidth = 0;
        style->drawPrimitive(QStyle::PE_FrameMenu, &frameOption, &painter, this);
    }

    painter.setClipRegion(emptyArea);
    panel.menuItemType = QStyleOptionMenuItem::EmptyArea;
    panel.rect = rect();
    panel.menuRect = rect();
    style->drawControl(QStyle::CE_MenuEmptyArea, &panel, &painter, this);

    // A bar is the style's own vertical line, as a QFrame draws one.
    painter.setClipping(false);
    for (const QRect& line : std::as_const(m_barLines)) {
        if (!exposed.intersects(line))
            continue;
        QStyleOptionFrame lineOption;
        lineOption.initFrom(this);
        lineOption.rect = line;
        lineOption.frameShape = QFrame::VLine;
        lineOption.state |= QStyle::State_Sunken;
        lineOption.lineWidth = 1;
        lineOption.midLineWidth = 0;
        style->drawControl(QStyle::CE_ShapedFrame, &lineOption, &painter, this);
    }
}

// Whether a disabled item can be highlighted is the style's choice; triggering one is ruled out
// separately in mouseReleaseEvent.
bool ColumnMenu::selectable(const QAction* action) const
{
    return action && !action->isSeparator() && action->isVisible()
        && (action->isEnabled() || style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled, nullptr, this));
}

// Moves the highlight; a null action clears it. m_keyboardSubmenu is emptied first and QMenu's
// active action is cleared before it is set again, so the two never name different items.
void ColumnMenu::select(QAction* action, Reason reason)
{
    m_keyboardSubmenu = nullptr;
    if (action && action->menu() && reason == Reason::Keyboard) {
        // QMenu's own active action opens its submenu at once; by keyboard the item is
        // only highlighted until Right or Enter, so it is kept here meanwhile.
        if (activeAction())
            setActiveAction(nullptr);
        m_keyboardSubmenu = action;
        // Does what setActiveAction would have done besides opening the submenu: the hover signal
        // and the status tip.
        action->hover();
        action->showStatusText(statusTarget());
    } else if (action != activeAction()) {
        setActiveAction(action);
    }
    // A change of m_keyboardSubmenu is unknown to QMenu, which would not repaint for it.
    update();
}

QWidget* ColumnMenu::statusTarget() const
{
    // The first widget up from the menus: the bar, whose window shows status tips.
    QWidget* widget = parentWidget();
    while (qobject_cast<QMenu*>(widget))
        widget = widget->parentWidget();
    return widget;
}

void ColumnMenu::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (!rect().contains(position)) {
        // Outside: QMenu hands the event on to the bar or the parent menu under it.
        LazyMenu::mouseMoveEvent(event);
        return;
    }
    // As QMenu: a popup that opens under a resting mouse does not select what is below it.
    ++m_motions;
    // The first six motions count only when they lead farther from m_cursorAtShow than the drag
    // distance; from the seventh on even a small one selects.
    if (m_motions <= 6
        && (event->globalPosition().toPoint() - m_cursorAtShow).manhattanLength() <= QApplication::startDragDistance())
        return;
    QAction* action = itemAt(position);
    if (!action || action->isSeparator()) {
        QAction* active = activeAction();
        // Over a gap or a separator the highlight goes, unless the active item's submenu is open:
        // the mouse may be crossing on its way there.
        if (!(active && active->menu() && active->menu()->isVisible()) && highlighted())
            select(nullptr, Reason::Mouse);
        return;
    }
    if (action != highlighted())
        select(action, Reason::Mouse);
}

// Remembers the press for mouseReleaseEvent and highlights the item at once, without waiting for a
// motion. Making a submenu's item active by mouse also opens its submenu.
void ColumnMenu::mousePressEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (!rect().contains(position)) {
        LazyMenu::mousePressEvent(event); // a press outside closes the popups
        return;
    }
    m_pressed = true;
    QAction* action = itemAt(position);
    if (selectable(action) && action != highlighted())
        select(action, Reason::Mouse);
    update();
}

void ColumnMenu::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (!rect().contains(position)) {
        LazyMenu::mouseReleaseEvent(event);
        return;
    }
    // A release counts only after a press inside this menu, and uses that press up. The item must
    // also be the active one, so releasing on a separator, a disabled item or one with a submenu
    // triggers nothing.
    const bool pressed = std::exchange(m_pressed, false);
    QAction* action = itemAt(position);
    if (pressed && action && action == activeAction() && !action->menu() && action->isEnabled())
        trigger(action);
}

void ColumnMenu::trigger(QAction* action)
{
    // QMenu's own Enter: the popups close up to the bar, then the action triggers and
    // every menu up the chain signals it, as after a click in a plain QMenu.
    setActiveAction(action);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Called on the base class, as this class's own keyPressEvent would interpret the key again.
    // The same holds for the key in openSubmenu.
    LazyMenu::keyPressEvent(&enter);
}

void ColumnMenu::openSubmenu(QAction* action)
{
    m_keyboardSubmenu = nullptr;
    if (activeAction() != action)
        setActiveAction(action); // opens the submenu
    // QMenu's Right on an open submenu's item makes the submenu's first item active.
    QKeyEvent right(QEvent::KeyPress, isRightToLeft() ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
    LazyMenu::keyPressEvent(&right);
}

// Up, Down, Left and Right are worked out on the column layout, since QMenu knows only its own
// one-column one. What is left goes to QMenu, which acts on the active action.
void ColumnMenu::keyPressEvent(QKeyEvent* event)
{
    updateLayout();
    int key = event->key();
    // Swaps only the local copy. passKey hands on the untouched event, which QMenu swaps for
    // itself; changing both would turn the direction back.
    if (isRightToLeft() && (key == Qt::Key_Left || key == Qt::Key_Right))
        key = key == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Left;
    QAction* current = highlighted();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Backtab:
        moveWithinColumn(-1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Tab:
        moveWithinColumn(1);
        return;
    case Qt::Key_Right:
        // A disabled item with a submenu is treated like a plain one, so Right moves on to the
        // next column.
        if (current && current->menu() && current->isEnabled()) {
            openSubmenu(current);
            return;
        }
        if (moveAcrossColumns(1))
            return;
        passKey(event);
        return;
    case Qt::Key_Left:
        if (moveAcrossColumns(-1))
            return;
        passKey(event);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // QMenu has no active action in this state and would have nothing to act on; an item that
        // is active goes on to QMenu and triggers.
        if (current && current == m_keyboardSubmenu) {
            openSubmenu(current);
            return;
        }
        break;
    default:
        break;
    }
    LazyMenu::keyPressEvent(event);
}

void ColumnMenu::passKey(QKeyEvent* event)
{
    // Past the first or last column the key does what it does in any menu: Left closes
    // a submenu, otherwise the bar moves to its neighbouring popup. With no active
    // action QMenu looks for no neighbour in its own one-column layout first.
    QAction* was = highlighted();
    m_keyboardSubmenu = nullptr;
    if (activeAction())
        setActiveAction(nullptr);
    // Handling the key can close the popup, and code run by that may delete it, so its members are
    // touched again only while the pointer holds.
    const QPointer<ColumnMenu> self(this);
    LazyMenu::keyPressEvent(event);
    // Still open with nothing highlighted means that the key led nowhere, so the highlight goes
    // back to where it was.
    if (self && isVisible() && !highlighted() && was)
        select(was, Reason::Keyboard);
}

// Steps to the next selectable item and wraps round within the column, never into another.
// Separators, dividers, hidden actions and items that cannot be selected are passed over.
void ColumnMenu::moveWithinColumn(int step)
{
    const Item* current = item(highlighted());
    if (!current || current->rect.isNull()) {
        // Nothing highlighted yet: the first column's first item, or its last one going up.
        const Column& column = m_columns.front();
        for (int n = 0; n <= column.last - column.first; ++n) {
            const int i = step > 0 ? column.first + n : column.last - n;
            if (selectable(m_items[std::size_t(i)].action) && !m_items[std::size_t(i)].rect.isNull()) {
                select(m_items[std::size_t(i)].action, Reason::Keyboard);
                return;
            }
        }
        return;
    }
    const Column& column = m_columns[std::size_t(current->column)];
    const int count = column.last - column.first + 1;
    const int start = int(current - m_items.data());
    // Stops short of count, which would be the current item again; a column with no other
    // selectable item leaves the highlight as it is.
    for (int n = 1; n < count; ++n) {
        // The remainder is made positive before use. In a column of indexes 3 to 6, going up from
        // 3 gives (-1 % 4 + 4) % 4 = 3, so index 6, the last.
        const int i = column.first + ((start - column.first + n * step) % count + count) % count;
        const Item& candidate = m_items[std::size_t(i)];
        if (!candidate.rect.isNull() && selectable(candidate.action)) {
            select(candidate.action, Reason::Keyboard);
            return;
        }
    }
}

// False means that no column on that side has a selectable item, or that nothing is highlighted;
// the key then goes to passKey. Columns don't wrap round, and one without a selectable item is
// passed over.
bool ColumnMenu::moveAcrossColumns(int step)
{
    const Item* current = item(highlighted());
    if (!current || current->rect.isNull())
        return false;
    const int y = current->rect.center().y();
    for (int c = current->column + step; c >= 0 && c < int(m_columns.size()); c += step) {
        // The item beside the current one: the nearest in height in that column.
        const Column& column = m_columns[std::size_t(c)];
        const Item* best = nullptr;
        for (int i = column.first; i <= column.last; ++i) {
            const Item& candidate = m_items[std::size_t(i)];
            if (candidate.rect.isNull() || !selectable(candidate.action))
                continue;
            // Strictly nearer, so a tie goes to the upper item: from a centre at 50, items centred
            // at 40 and 60 give the one at 40.
            if (!best || std::abs(candidate.rect.center().y() - y) < std::abs(best->rect.center().y() - y))
                best = &candidate;
        }
        if (best) {
            select(best->action, Reason::Keyboard);
            return true;
        }
    }
    return false;
}

void ColumnMenu::showEvent(QShowEvent* event)
{
    // Each opening counts motions anew from where the mouse rests now; mouseMoveEvent needs both
    // values to ignore a mouse that hasn't really moved.
    m_motions = 0;
    m_cursorAtShow = QCursor::pos();
    m_pressed = false;
    LazyMenu::showEvent(event);
    // A popup too tall for the screen in one column makes QMenu place it at the top of
    // the screen; columns need no such room, so it goes beside its item again.
    if (QMenu::columnCount() > 1) {
        if (auto* parentMenu = qobject_cast<ColumnMenu*>(parentWidget()))
            parentMenu->placeSubmenu(this);
        else if (auto* bar = qobject_cast<QMenuBar*>(parentWidget()); bar && bar->activeAction() == menuAction()) {
            const QRect item = bar->actionGeometry(menuAction());
            const QRect screen = this->screen()->availableGeometry();
            QPoint position = bar->mapToGlobal(QPoint(item.left(), item.bottom() + 1));
            // QRect's right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919
            // a popup 300 wide starts at 1620 at most. The left edge is applied last and wins when
            // the popup is wider than the screen.
            position.setX(std::max(screen.left(), std::min(position.x(), screen.right() - width() + 1)));
            if (position.y() + height() - 1 > screen.bottom())
                position.setY(std::max(screen.top(), screen.bottom() - height() + 1));
            move(position);
        }
    }
}

// Drops the keyboard's highlight and a press without its release, so that neither carries over to
// the next opening.
void ColumnMenu::hideEvent(QHideEvent* event)
{
    m_keyboardSubmenu = nullptr;
    m_pressed = false;
    LazyMenu::hideEvent(event);
}

bool ColumnMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Sent before the submenu's window maps, so that it never shows where QMenu's own
    // one-column geometry would put it.
    if (event->type() == QEvent::Show)
        if (auto* submenu = qobject_cast<QMenu*>(watched))
            placeSubmenu(submenu);
    // The event is only observed here; whether it goes on to the submenu is the base class's
    // answer.
    return LazyMenu::eventFilter(watched, event);
}

void ColumnMenu::placeSubmenu(QMenu* submenu) const
{
    const QRect item = itemGeometry(submenu->menuAction());
    // Acts only for the submenu of the active item in an open menu. If the same menu is shown some
    // other way, its position is left alone.
    if (item.isNull() || activeAction() != submenu->menuAction() || !isVisible())
        return;
    const QRect screen = this->screen()->availableGeometry();
    const int overlap = style()->pixelMetric(QStyle::PM_SubMenuOverlap, nullptr, this);
    const QRect global(mapToGlobal(item.topLeft()), item.size());
    const int width = submenu->width(), height = submenu->height();
    // Right of the item if it fits, else left of it. For an item from 100 to 299, no overlap and a
    // submenu 200 wide, x is 300; on a screen ending at 449 that would reach 499, so x becomes
    // -100, and the limits below pull it to the screen's left edge.
    int x = global.right() + 1 + overlap;
    if (x + width - 1 > screen.right())
        x = global.left() - width - overlap;
    x = std::max(screen.left(), std::min(x, screen.right() - width + 1));
    // Its first item level with the chosen one, as QMenu aligns a submenu.
    const QList<QAction*> inner = submenu->actions();
    int y = global.top();
    if (!inner.isEmpty()) {
        const auto* columns = qobject_cast<const ColumnMenu*>(submenu);
        // A ColumnMenu is asked for its own geometry, since actionGeometry would answer from
        // QMenu's layout. With the item at 200 and the first inner item 4 below the submenu's top,
        // the submenu goes to 196.
        y -= (columns ? columns->itemGeometry(inner.first()) : submenu->actionGeometry(inner.first())).top();
    }
    // The top edge is applied last, so a submenu taller than the screen shows its beginning.
    y = std::max(screen.top(), std::min(y, screen.bottom() - height + 1));
    submenu->move(x, y);
}

} // namespace host
