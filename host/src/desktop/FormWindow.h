#pragma once

#include "FormFile.h"
#include "host/Events.h"
#include "host/FormCode.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host {

class HostPrivate;
class FormWindow;
class FormBinding;

// A field's edit area. Everything that reaches it as text (keys with any modifiers,
// pastes, input methods, the X11 selection) arrives one character at a time through
// the field's keyChar event; drops (which Qt then never delivers) and the context
// menu are off. Keys that only move,
// select, delete, copy or undo work as in any line edit.
class FieldEdit : public QLineEdit {
    Q_OBJECT
public:
    FieldEdit(FormWindow& form, std::string object, QWidget* parent);
    // Types text as if each character were keyed in.
    void typeText(const QString& text);
    const std::string& object() const { return m_object; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FormWindow& m_form;
    std::string m_object;
};

// The page of one open form: its objects as widgets, and the dispatch of events
// through the form's code.
class FormWindow : public QWidget {
    Q_OBJECT
public:
    FormWindow(HostPrivate& host, std::uint64_t id, const FormDesign& design);
    ~FormWindow() override;

    std::uint64_t id() const { return m_id; }
    const FormDesign& design() const { return m_design; }
    void setCode(std::unique_ptr<FormCode> code);
    // Binds a form to its table (design().table): the strip under the page shows
    // where the record stands. Before the open events.
    void bind(std::unique_ptr<FormBinding> binding);
    FormBinding* binding() const { return m_binding.get(); }
    bool isOpen() const { return m_state == State::Open; }

    // Gives the focus to the first focusable object, then delivers the open events:
    // the form's, as target, then each object's.
    void deliverOpen();
    void deliverClose();
    void deliverMenuChoice(std::int16_t id);
    void deliverPushButton(const std::string& object);
    void deliverKeyChar(FieldEdit& field, const QString& character);
    // A bound form's save event, inside the save's transaction after the record is
    // posted. False, with why, when the form's code refused the save or failed in it.
    bool deliverSave(std::string& why);

    // The object that has the focus inside this form; empty when none has.
    std::string focusedObject() const;
    QWidget* focusedWidget() const;
    QWidget* object(const std::string& name) const;
    std::string objectValue(const std::string& name) const;
    void setObjectValue(const std::string& name, const std::string& value);

private:
    enum class State { Open, Closed };
    template<typename E, typename ObjectHandler>
    void dispatch(E& event, const std::string& target, void (FormCode::*formHandler)(E&),
                  const ObjectHandler* objectHandler);
    QWidget* build(const FormObject& object, QWidget* parent);
    QRect pixels(const TwipRect& rect) const;

    HostPrivate& m_host;
    std::uint64_t m_id;
    FormDesign m_design;
    std::unique_ptr<FormCode> m_code;
    State m_state = State::Open;
    std::map<std::string, QWidget*> m_objects;  // by object name
    std::vector<std::string> m_objectOrder;      // design order, for the open events
    double m_pixelsPerTwip = 1.0 / 15;
    std::unique_ptr<FormBinding> m_binding;
};

} // namespace host
