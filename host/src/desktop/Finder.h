#pragma once

#include "FinderModel.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QLineEdit;
class QListView;

namespace host {

// The box over the desktop in which a user finds an item by typing: a line to type
// in and the matching items under it. Return runs the highlighted item (on an empty
// line, the one used last, which starts highlighted); Escape or leaving the box
// closes it; Ctrl+D stars or unstars the highlighted item.
class Finder : public QFrame {
    Q_OBJECT
public:
    Finder(FinderState& state, QWidget* parent);

    // Shows the box over its parent with these items, the line empty.
    void open(std::vector<FinderItem> items);
    FinderModel& model() { return m_model; }
    QLineEdit* line() const { return m_line; }
    QListView* list() const { return m_list; }

signals:
    // The user chose an item to run; the box is closed already.
    void chosen(const FinderItem& item);
    // The user starred or unstarred an item.
    void favouritesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void place();
    void highlight(int row);
    void runHighlighted();
    void toggleFavourite(int row);
    void showRowMenu(const QPoint& at);

    FinderState& m_state;
    FinderModel m_model;
    QLineEdit* m_line = nullptr;
    QListView* m_list = nullptr;
    QPointer<QWidget> m_returnFocus; // where the focus was before the box opened
};

} // namespace host
