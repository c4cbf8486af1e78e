#pragma once

#include "Desktop.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace host {

// A popup of the application's menu bar whose entries hold a break or a bar: it shows
// its items in columns. The items after a break start a new column; a bar does the
// same with a vertical line between the two columns. It fills lazily as any LazyMenu.
//
// It stays a QMenu with its own actions, so that the menu bar opens it, its mnemonic
// and Alt navigation work and the read-back sees its actions. QMenu's own item
// geometry is private and knows one column, so this menu lays out, paints and takes
// mouse and arrow keys itself. What does not depend on geometry goes through QMenu:
// the active action (hover, status tips, hovered()), Enter and Escape, mnemonics,
// and triggering, which closes the popups up to the bar before the action runs.
// QMenu::actionGeometry() and actionAt() answer for QMenu's layout, not this one:
// use itemGeometry() and itemAt().
class ColumnMenu : public LazyMenu {
    Q_OBJECT
public:
    enum class Divider { Break, Bar };

    ColumnMenu(const QString& title, std::shared_ptr<const std::vector<MenuEntry>> entries, Desktop& desktop,
               QWidget* parent);

    // Whether a popup with these entries is shown in columns: it holds a break or a bar.
    static bool showsColumns(const std::vector<MenuEntry>& entries);

    // Makes `separator` a column divider; call it before the separator is added.
    void setDivider(QAction* separator, Divider divider);

    // The layout as shown, in this widget's coordinates. A divider's column is the one
    // that the items after it stand in (the last column when none follow).
    int columns() const;
    int columnOf(const QAction* action) const;
    QRect itemGeometry(const QAction* action) const; // null for what is not shown
    QAction* itemAt(const QPoint& position) const;   // an item or a separator line
    QList<QRect> barLines() const;                   // the vertical lines of the bars
    // The highlighted item: QMenu's active action, or a submenu item reached by keyboard,
    // which is highlighted without opening its submenu, as QMenu does.
    QAction* highlighted() const;

    QSize sizeHint() const override;

protected:
    void actionEvent(QActionEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Places the submenus beside their items in this layout.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QAction* action = nullptr;
        int column = 0;
        QRect rect; // null: not shown (a divider, a collapsed separator, a hidden action)
    };
    struct Column {
        int first = 0, last = -1; // indexes into m_items
        int x = 0, width = 0, tabWidth = 0, height = 0;
        Divider before = Divider::Break;
    };
    enum class Reason { Mouse, Keyboard };

    void updateLayout() const;
    const Item* item(const QAction* action) const;
    bool selectable(const QAction* action) const;
    void select(QAction* action, Reason reason);
    void moveWithinColumn(int step);
    bool moveAcrossColumns(int step);
    void passKey(QKeyEvent* event);
    void openSubmenu(QAction* action);
    void trigger(QAction* action);
    void placeSubmenu(QMenu* submenu) const;
    QWidget* statusTarget() const;

    QHash<const QAction*, Divider> m_dividers;
    QAction* m_keyboardSubmenu = nullptr;
    bool m_pressed = false;
    int m_motions = 0;
    QPoint m_cursorAtShow;

    mutable bool m_dirty = true;
    mutable std::vector<Item> m_items;
    mutable std::vector<Column> m_columns;
    mutable QHash<const QAction*, int> m_index;
    mutable QList<QRect> m_barLines;
    mutable QSize m_size;
    mutable int m_maxIconWidth = 0;
    mutable bool m_hasCheckable = false;
};

} // namespace host
