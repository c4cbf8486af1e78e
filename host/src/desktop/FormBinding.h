#pragma once

#include "FormFile.h"
#include "host/TCursor.h"

#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace host {

class FormWindow;
class Host;

// A form bound to a table: its fields show the fields of one record, which the
// user edits, saves and deletes by keyboard, one record at a time in the order of
// the form's index. Keys: PgDn/PgUp the next/previous record, Ctrl+Home/Ctrl+End
// the first/last, Ctrl+N a new record, Ctrl+S saves (with the form code's save event,
// in one transaction), Esc undoes the changes,
// Ctrl+Delete deletes (after asking). The strip under the page says where the
// record stands ("3 of 120") and its state: "edited", "saved" or "refused". A record
// with changes is not left by a move: it is saved or undone first.
class FormBinding : public QObject {
    Q_OBJECT
public:
    // Opens the form's table and the lookups' tables; throws a Failure naming what is
    // missing (a table, an index, a field) before any window is made.
    FormBinding(Host& host, const FormDesign& design);
    ~FormBinding() override;

    // Binds the form's widgets and shows the first record.
    void attach(FormWindow& form, QLabel& strip);

    void first();
    void previous();
    void next();
    void last();
    void newRecord();
    bool save();
    void undo();
    void deleteRecord();

    enum class State { Saved, Edited, Refused };
    State state() const { return m_state; }
    // What the strip shows: "3 of 120 · saved".
    QString stripText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bound {
        std::string object;
        std::string field;
        QPointer<QLineEdit> edit;
        QPointer<QComboBox> combo;
        std::string shown; // the value as the record had it when shown
    };
    void loadMarks();
    void show();
    void go(int position);
    bool mayLeave();
    void refuse(const std::string& message, QWidget* focus = nullptr);
    void setState(State state);
    std::string widgetValue(const Bound& bound) const;
    void setWidgetValue(Bound& bound, const std::string& value);

    Host& m_host;
    std::string m_title;
    TCursor m_cursor;
    std::vector<Bound> m_bound;
    std::vector<FormObject> m_lookups;
    std::vector<RecordMark> m_marks; // the records in the form's order
    int m_position = -1;
    bool m_new = false;
    bool m_loading = false;
    State m_state = State::Saved;
    QPointer<QLabel> m_strip;
    QPointer<FormWindow> m_form;
};

} // namespace host
