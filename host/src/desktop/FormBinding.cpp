/*
 * Connects the widgets of a form to the records of a table through one cursor. The constructor
 * opens the table and lists the bound fields, attach() finds their widgets and shows the first
 * record, and after that keys caught by the event filter drive moving, saving, undoing and
 * deleting. The records are held as a list of marks, and m_position is an index into it; saving
 * and deleting rebuild the list. State, shown in the strip, records whether the widgets differ
 * from the table, and mayLeave() guards each move away from unsaved changes.
 */
#include "FormBinding.h"

#include "FormWindow.h"
#include "HostPrivate.h"
#include "host/Host.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <functional>

namespace host {

namespace {

// Visits an object before the objects nested in it, at any depth.
void collect(const std::vector<FormObject>& objects, const std::function<void(const FormObject&)>& visit)
{
    for (const FormObject& object : objects) {
        visit(object);
        collect(object.objects, visit);
    }
}

[[noreturn]] void raise(Host& host) { throw Failure(host.errorCode(), host.errorMessage()); }

} // namespace

FormBinding::FormBinding(Host& host, const FormDesign& design)
    : m_host(host)
    , m_title(design.title)
    , m_cursor(host)
{
    // An empty index name leaves the cursor on the order it opened with. Either failure throws, so
    // a binding that exists has an open cursor.
    if (!m_cursor.open(design.table) || (!design.index.empty() && !m_cursor.switchIndex(design.index)))
        raise(host);
    collect(design.objects, [&](const FormObject& object) {
        if (object.type != FormObject::Type::Field && object.type != FormObject::Type::Lookup)
            return;
        if (object.type == FormObject::Type::Lookup)
            m_lookups.push_back(object);
        if (!object.field.empty()) {
            // The result is not used; the call is here so that a wrong design fails now and not
            // when the first record is shown.
            m_cursor.fieldNo(object.field); // raises for a field the table lacks
            // The two widget pointers stay null until attach() looks them up.
            m_bound.push_back({ object.name, object.field, nullptr, nullptr, {} });
        }
    });
}

FormBinding::~FormBinding()
{
    // A form closed with changes not saved drops them: the window is gone.
    m_cursor.cancelEdit();
}

// Must run before any navigation can show something. Both the form and the strip are kept as
// pointers and are used by later calls.
void FormBinding::attach(FormWindow& form, QLabel& strip)
{
    m_form = &form;
    m_strip = &strip;
    for (Bound& bound : m_bound) {
        QWidget* widget = form.object(bound.object);
        bound.edit = widget ? widget->findChild<QLineEdit*>() : nullptr;
        bound.combo = widget ? widget->findChild<QComboBox*>() : nullptr;
        if (bound.edit) {
            bound.edit->installEventFilter(this);
            // Filling the widgets from a record emits the same signals as typing; m_loading tells
            // the two apart, so that showing a record does not mark it edited.
            connect(bound.edit, &QLineEdit::textChanged, this, [this] {
                if (!m_loading)
                    setState(State::Edited);
            });
        }
        if (bound.combo) {
            bound.combo->installEventFilter(this);
            connect(bound.combo, &QComboBox::currentIndexChanged, this, [this] {
                if (!m_loading)
                    setState(State::Edited);
            });
        }
    }
    // Keys go to the widget with the focus, so each child that can take it is filtered along with
    // the form. Installing the filter again on a bound widget does not make it run twice.
    form.installEventFilter(this);
    for (QWidget* child : form.findChildren<QWidget*>())
        if (child->focusPolicy() != Qt::NoFocus)
            child->installEventFilter(this);
    loadMarks();
    // An empty table opens straight on a new record.
    if (m_marks.empty())
        newRecord();
    else
        go(0);
}

// A failure during the scan is shown to the user, and the marks gathered up to then stay in the
// list.
void FormBinding::loadMarks()
{
    m_marks.clear();
    try {
        m_cursor.scan([&] { m_marks.push_back(m_cursor.mark()); });
    } catch (const Failure& failure) {
        m_host.msgStop(m_title, failure.message());
    }
}

QString FormBinding::stripText() const
{
    const char* state = m_state == State::Saved ? "saved" : m_state == State::Edited ? "edited" : "refused";
    // A new record comes first, as m_position still names the record left behind. Positions count
    // from 0, so 2 among 12 marks reads "3 of 12".
    const QString where = m_new ? QString("New record") : m_position < 0 ? QString("0 of 0")
                                                                           : QString("%1 of %2").arg(m_position + 1).arg(m_marks.size());
    return where + QString::fromUtf8(" \u00b7 ") + state;
}

void FormBinding::setState(State state)
{
    m_state = state;
    if (m_strip)
        m_strip->setText(stripText());
}

std::string FormBinding::widgetValue(const Bound& bound) const
{
    // For a combo box the value is the data of the chosen entry, not the text it displays. The
    // combo is asked first, since an editable one contains a line edit too.
    if (bound.combo)
        return bound.combo->currentData().toString().toStdString();
    return bound.edit ? bound.edit->text().toStdString() : std::string();
}

void FormBinding::setWidgetValue(Bound& bound, const std::string& value)
{
    // save() compares the widgets with this to find the fields that changed.
    bound.shown = value;
    if (bound.combo) {
        const int at = bound.combo->findData(QString::fromStdString(value));
        bound.combo->setCurrentIndex(at >= 0 ? at : 0);
    } else if (bound.edit) {
        bound.edit->setText(QString::fromStdString(value));
        // Shows the beginning of a text longer than the field.
        bound.edit->setCursorPosition(0);
    }
}

void FormBinding::show()
{
    m_loading = true;
    // Past the end of the table each widget is emptied. The values must be read before the cursor
    // is released below.
    for (Bound& bound : m_bound)
        setWidgetValue(bound, m_cursor.eot() ? std::string() : m_cursor.value(bound.field));
    m_loading = false;
    // Resting on the record between keys holds nothing of the table open, even in a
    // modal window, where the end of the event does not let go yet.
    m_cursor.release();
    setState(State::Saved);
}

bool FormBinding::mayLeave()
{
    // A new record counts as unsaved even if nothing was typed in it. The cursor is asked too,
    // since it can hold an edit while the state is not Edited.
    if (!m_new && m_state != State::Edited && !m_cursor.isEdited())
        return true;
    m_host.msgStop(m_title, "Save the changes (Ctrl+S) or undo them (Esc) before leaving this record.");
    return false;
}

// Accepts any position and clamps it, so previous() on the first record and next() on the last one
// show the same record again.
void FormBinding::go(int position)
{
    if (m_marks.empty()) {
        m_position = -1;
        show();
        return;
    }
    position = std::clamp(position, 0, int(m_marks.size()) - 1);
    if (!m_cursor.moveTo(m_marks[std::size_t(position)])) {
        // Another program deleted it: the list as the table now is.
        loadMarks();
        // The reloaded list may be shorter: position 11 with 11 marks left becomes 10. The inner
        // max keeps the upper bound from falling to -1, below the lower one, when no marks are
        // left.
        position = std::clamp(position, 0, std::max(0, int(m_marks.size()) - 1));
        if (m_marks.empty() || !m_cursor.moveTo(m_marks[std::size_t(position)])) {
            m_position = -1;
            show();
            return;
        }
    }
    m_position = position;
    show();
}

void FormBinding::first()
{
    if (mayLeave())
        go(0);
}

void FormBinding::previous()
{
    if (mayLeave())
        go(m_position - 1);
}

void FormBinding::next()
{
    if (mayLeave())
        go(m_position + 1);
}

void FormBinding::last()
{
    if (mayLeave())
        go(int(m_marks.size()) - 1);
}

void FormBinding::newRecord()
{
    if (!mayLeave())
        return;
    if (!m_cursor.insertRecord()) {
        m_host.msgStop(m_title, m_host.errorMessage());
        return;
    }
    // m_position is left alone, so that undo() can return to the record shown before.
    m_new = true;
    m_loading = true;
    for (Bound& bound : m_bound)
        setWidgetValue(bound, {});
    m_loading = false;
    setState(State::Edited);
}

void FormBinding::refuse(const std::string& message, QWidget* focus)
{
    // The strip changes before the message appears, and the focus moves to the refused field after
    // it.
    setState(State::Refused);
    m_host.msgStop(m_title, message);
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

bool FormBinding::save()
{
    if (!m_new && m_state != State::Edited && !m_cursor.isEdited())
        return true;
    // The record and what the form's code writes with it (its save event) commit
    // together, or nothing of them does: a rollback gives the cursor its edit back,
    // and the form keeps showing the values as edited.
    std::string why;
    QWidget* focus = nullptr;
    const bool saved = transaction(m_host, [&] {
        for (Bound& bound : m_bound) {
            const std::string value = widgetValue(bound);
            // Once the cursor holds an edit, unchanged values are written too. Say 5 was changed
            // to 7 and refused: if the user types 5 again, it equals the shown value, but the
            // cursor may still hold the 7.
            if (!m_new && value == bound.shown && !m_cursor.isEdited())
                continue;
            if (!m_cursor.setValue(bound.field, value)) {
                // Remembered so that refuse() can put the user in the field at fault; the later
                // failures concern no single field and leave it null.
                focus = bound.edit ? static_cast<QWidget*>(bound.edit) : bound.combo;
                return false;
            }
        }
        if (!m_cursor.postRecord())
            return false;
        // Runs after the record is posted but inside the transaction, so a refusal by the form
        // takes the posted record back as well.
        if (m_form && !m_form->deliverSave(why)) {
            // Stores the form's reason as the host's error, where the common failure path below
            // picks it up.
            m_host.d().failed(ErrorCode::RecordRefused, why);
            return false;
        }
        return true;
    });
    if (!saved) {
        refuse(m_host.errorMessage(), focus);
        return false;
    }
    // Taken before loadMarks(), which scans with this same cursor.
    const RecordMark mark = m_cursor.mark();
    m_new = false;
    loadMarks();
    const auto at = std::find(m_marks.begin(), m_marks.end(), mark);
    // A changed value can move the record within the index, so its new place is looked up. If it
    // is not found, the old position is used, clamped by go().
    go(at == m_marks.end() ? m_position : int(at - m_marks.begin()));
    return true;
}

void FormBinding::undo()
{
    m_cursor.cancelEdit();
    m_new = false;
    m_state = State::Saved;
    // Reads the record again and overwrites what was typed. After a new record this is the one
    // shown before it.
    go(m_position);
}

void FormBinding::deleteRecord()
{
    // A new record is not in the table yet, so dropping the edit is enough and no question is
    // asked.
    if (m_new) {
        undo();
        return;
    }
    if (m_position < 0 || m_host.msgQuestion(m_title, "Delete this record?") != "Yes")
        return;
    if (m_cursor.isEdited() || m_state == State::Edited) {
        // The record as shown is what goes, compared as it was read.
        m_cursor.cancelEdit();
        m_cursor.moveTo(m_marks[std::size_t(m_position)]);
    }
    if (!m_cursor.deleteRecord()) {
        refuse(m_host.errorMessage());
        return;
    }
    loadMarks();
    // The same position now holds the record that followed. After deleting 12 of 12, go() clamps
    // it to 11 of 11.
    go(m_position);
}

bool FormBinding::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Other modifiers, such as the keypad's, are masked out, so the keypad's Page Down works like
    // the main one.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    std::function<void()> action;
    switch (key->key()) {
    // The modifiers must match exactly: Shift+Page Down sets no action and goes on to the widget.
    case Qt::Key_PageDown: if (modifiers == Qt::NoModifier) action = [this] { next(); }; break;
    case Qt::Key_PageUp: if (modifiers == Qt::NoModifier) action = [this] { previous(); }; break;
    case Qt::Key_Home: if (modifiers == Qt::ControlModifier) action = [this] { first(); }; break;
    case Qt::Key_End: if (modifiers == Qt::ControlModifier) action = [this] { last(); }; break;
    case Qt::Key_S: if (modifiers == Qt::ControlModifier) action = [this] { save(); }; break;
    case Qt::Key_N: if (modifiers == Qt::ControlModifier) action = [this] { newRecord(); }; break;
    case Qt::Key_Delete: if (modifiers == Qt::ControlModifier) action = [this] { deleteRecord(); }; break;
    // Escape is consumed even with nothing to undo, so it does not reach the window.
    case Qt::Key_Escape: if (modifiers == Qt::NoModifier) action = [this] { undo(); }; break;
    default: break;
    }
    if (!action)
        return QObject::eventFilter(watched, event);
    // The form's keys win over the line edit's own (Ctrl+Home) and any shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt send the key as an ordinary KeyPress instead of firing a
        // shortcut. The action runs on that second event, hence once for each press.
        event->accept();
        return true;
    }
    action();
    return true;
}

} // namespace host
