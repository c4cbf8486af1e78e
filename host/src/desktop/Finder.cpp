/*
 * Draws a popup search box over its parent widget and turns typing, keys and clicks into one
 * chosen item. Text typed in the line goes to the model as a query, the model resets its rows, and
 * highlight() then picks a current row again, since a reset clears it. The line keeps the keyboard
 * focus while the box is open, so the event filter moves the highlight in the list on its behalf.
 * Running an item hides the box first, which hands the focus back, and then emits the choice.
 */
#include "Finder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace host {

namespace {

// A line of the list: the star and the path on the left, the key on the right, the
// hint under them in a smaller, lighter font.
class ItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // With the text cleared, the style draws just the background and the selection; the lines
        // below draw the text themselves.
        base.text.clear();
        QStyle* style = base.widget ? base.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorRole text = selected ? QPalette::HighlightedText : QPalette::Text;
        const QRect area = option.rect.adjusted(8, 2, -8, -2);
        const int line = option.fontMetrics.height();
        const QString star = index.data(FinderModel::FavouriteRole).toBool() ? QStringLiteral("\u2605 ") : QString();
        const QString key = index.data(FinderModel::KeyRole).toString();
        // The 16 extra pixels keep a gap between the path and the key; without a key the path gets
        // the whole width.
        const int keyWidth = key.isEmpty() ? 0 : option.fontMetrics.horizontalAdvance(key) + 16;
        painter->save();
        painter->setPen(option.palette.color(text));
        const QRect top(area.left(), area.top(), area.width() - keyWidth, line);
        // Eliding in the middle keeps both ends of a long path readable: the outermost popup and
        // the item's own name.
        painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(star + index.data().toString(), Qt::ElideMiddle, top.width()));
        if (!key.isEmpty())
            painter->drawText(QRect(area.right() - keyWidth, area.top(), keyWidth, line), Qt::AlignRight | Qt::AlignVCenter, key);
        const QString hint = index.data(FinderModel::HintRole).toString();
        if (!hint.isEmpty()) {
            QFont small = option.font;
            small.setPointSizeF(small.pointSizeF() * 0.9);
            painter->setFont(small);
            QColor dim = option.palette.color(text);
            dim.setAlphaF(0.7f);
            painter->setPen(dim);
            const QRect bottom(area.left(), area.top() + line, area.width(), line);
            painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(small).elidedText(hint, Qt::ElideRight, bottom.width()));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // paint() takes 2 pixels off the top and the bottom, so a font 16 high gives a row of 38
        // and 34 to draw two lines of 16 in. The size must not depend on the index, because the
        // list is set to uniform item sizes.
        return QSize(200, 2 * option.fontMetrics.height() + 6);
    }
};

} // namespace

// The state is held by reference and must outlive the box. The parent must not be null: its events
// are filtered here and place() measures it.
Finder::Finder(FinderState& state, QWidget* parent)
    : QFrame(parent)
    , m_state(state)
    , m_model(state)
{
    setObjectName("finder");
    setAccessibleName(tr("Find Item"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_line = new QLineEdit(this);
    m_line->setObjectName("finderLine");
    m_line->setPlaceholderText(tr("Type to find an item; Return runs it, Ctrl+D stars it"));
    m_line->setAccessibleName(tr("Find Item"));
    m_list = new QListView(this);
    m_list->setObjectName("finderList");
    m_list->setAccessibleName(tr("Items found"));
    m_list->setModel(&m_model);
    m_list->setItemDelegate(new ItemDelegate(m_list));
    m_list->setUniformItemSizes(true);
    // A click on a row leaves the focus in the line, so it does not count as leaving the box and
    // the keys go on working.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_line);
    layout->addWidget(m_list);
    hide();

    connect(m_line, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.setQuery(text);
        // With an empty line the item used last may stand below the starred ones, so its row is
        // looked up; -1, when it is not listed, becomes row 0. Any other query highlights its
        // first row.
        highlight(text.trimmed().isEmpty() ? std::max(m_model.lastUsedRow(), 0) : 0);
    });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) {
        // runHighlighted() reads the list's current row, so the activated row has to become that
        // first.
        highlight(index.row());
        runHighlighted();
    });
    connect(m_list, &QListView::customContextMenuRequested, this, &Finder::showRowMenu);
    m_line->installEventFilter(this);
    parent->installEventFilter(this);
}

void Finder::open(std::vector<FinderItem> items)
{
    m_model.setItems(std::move(items));
    // The query is reset explicitly below, so the handler of textChanged is kept from running as
    // well.
    m_line->blockSignals(true);
    m_line->clear();
    m_line->blockSignals(false);
    m_model.setQuery(QString());
    highlight(std::max(m_model.lastUsedRow(), 0));
    // On a box that is already open the focus is likely in its own line; recording that would lose
    // the widget to return to.
    if (!isVisible())
        m_returnFocus = QApplication::focusWidget();
    place();
    show();
    raise();
    m_line->setFocus(Qt::ShortcutFocusReason);
}

void Finder::place()
{
    const QWidget* over = parentWidget();
    // Half the parent's width, at least 480, but inside the parent with 24 to spare: a parent 1200
    // wide gives 600, one 600 wide gives 480, one 400 wide gives 376.
    const int width = std::min(over->width() - 24, std::max(480, over->width() / 2));
    const int height = std::min(over->height() - 48, std::max(240, over->height() * 3 / 5));
    // Under the bars, over the windows.
    const auto* window = qobject_cast<const QMainWindow*>(over);
    const int top = window && window->centralWidget() ? window->centralWidget()->geometry().top() + 8 : 8;
    setGeometry((over->width() - width) / 2, top, width, std::min(height, over->height() - top - 8));
}

void Finder::highlight(int row)
{
    // An empty list or a row out of range clears the highlight, so callers may pass the result of
    // their arithmetic unchecked.
    if (row < 0 || row >= m_model.rowCount()) {
        m_list->setCurrentIndex(QModelIndex());
        return;
    }
    const QModelIndex index = m_model.index(row);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
}

void Finder::runHighlighted()
{
    const QModelIndex index = m_list->currentIndex();
    if (!index.isValid())
        return;
    // The item is copied because a receiver of chosen() may refill the model, which would leave a
    // reference dangling.
    const FinderItem item = m_model.itemAt(index.row());
    hide();
    emit chosen(item);
}

void Finder::toggleFavourite(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    // A copy of the path is what finds the item again: refresh() reorders the rows, so the row
    // number no longer identifies it.
    const QString path = m_model.itemAt(row).path;
    m_state.setFavourite(path, !m_state.isFavourite(path));
    m_model.refresh();
    // The same item stays highlighted where the new order put it.
    for (int r = 0; r < m_model.rowCount(); ++r)
        if (m_model.itemAt(r).path == path)
            highlight(r);
    emit favouritesChanged();
}

void Finder::showRowMenu(const QPoint& at)
{
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid())
        return;
    highlight(index.row());
    QMenu menu(this);
    const bool starred = index.data(FinderModel::FavouriteRole).toBool();
    QAction* star = menu.addAction(starred ? tr("Remove from Favourites") : tr("Add to Favourites"));
    // Closing the menu without a choice returns null, which differs from star, so nothing is
    // toggled.
    if (menu.exec(m_list->viewport()->mapToGlobal(at)) == star)
        toggleFavourite(index.row());
}

void Finder::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // The focus goes back where it was, unless the user put it elsewhere.
    if (m_returnFocus && (!QApplication::focusWidget() || isAncestorOf(QApplication::focusWidget())))
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    m_returnFocus.clear();
}

bool Finder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    if (watched == m_line && event->type() == QEvent::FocusOut) {
        // Leaving the box closes it, but not for its own star menu.
        if (!QApplication::activePopupWidget())
            QMetaObject::invokeMethod(this, [this] {
                if (isVisible() && !m_line->hasFocus() && !QApplication::activePopupWidget() && !isAncestorOf(QApplication::focusWidget()))
                    hide();
            }, Qt::QueuedConnection);
    }
    if (watched == m_line && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Without a highlight row is -1, so Down goes to row 0. In an empty list last is -1 too,
        // and highlight() clears the selection whichever key is pressed.
        const int row = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
        const int last = m_model.rowCount() - 1;
        switch (key->key()) {
        case Qt::Key_Escape: hide(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: runHighlighted(); return true;
        case Qt::Key_Down: highlight(std::min(row + 1, last)); return true;
        case Qt::Key_Up: highlight(std::max(row - 1, 0)); return true;
        // Steps of 8 stop at the ends: from row 3 of 10, min(11, 9) highlights row 9.
        case Qt::Key_PageDown: highlight(std::min(row + 8, last)); return true;
        case Qt::Key_PageUp: highlight(std::max(row - 8, 0)); return true;
        case Qt::Key_D:
            // Exactly Ctrl is required; a plain or shifted D goes on to the line as typed text.
            if (key->modifiers() == Qt::ControlModifier) {
                toggleFavourite(row);
                return true;
            }
            break;
        default: break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace host
