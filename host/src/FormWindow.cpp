/*
 * Reads a form design from a JSON file, builds its widgets and passes what the user does to the
 * form's code. readFormDesign turns the file into a tree of objects with measures in twips, and
 * the constructor walks that tree, turning twips into pixels. Widget signals, typed characters and
 * menu choices go through the deliver methods, which make an event and hand it to dispatch. There
 * the form's handler and the object's handler run in a fixed order, and the event's default action
 * comes last if it is still pending. Handlers can close the form, so the code checks that it is
 * still open between steps.
 */
#include "FormWindow.h"

#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Host.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace host {

namespace {

[[noreturn]] void malformed(const QString& path, const std::string& what)
{
    throw Failure(ErrorCode::FormFileMalformed,
                  "Form file " + path.toStdString() + " is malformed: " + what + ".");
}

// Fetches a required number. A missing key gives an undefined value, which fails the same test as
// a value of the wrong type, so both end as a malformed file that names the place given in where.
int integer(const QString& path, const QJsonObject& json, const char* key, const std::string& where)
{
    const QJsonValue value = json.value(key);
    if (!value.isDouble())
        malformed(path, where + " has no number \"" + key + "\"");
    return value.toInt();
}

std::string text(const QString& path, const QJsonObject& json, const char* key, const std::string& where)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        malformed(path, where + " has no text \"" + key + "\"");
    return value.toString().toStdString();
}

TwipRect rect(const QString& path, const QJsonObject& json, const std::string& where)
{
    return { integer(path, json, "x", where), integer(path, json, "y", where),
             integer(path, json, "width", where), integer(path, json, "height", where) };
}

// Declared ahead because readObjects and readObject call each other: a box holds a list of
// objects, which may be boxes again.
FormObject readObject(const QString& path, const QJsonValue& value, const std::string& where);

std::vector<FormObject> readObjects(const QString& path, const QJsonObject& json, const std::string& where)
{
    const QJsonValue list = json.value("objects");
    // A missing list means no objects, but a list that is present with another type, null
    // included, is an error.
    if (list.isUndefined())
        return {};
    if (!list.isArray())
        malformed(path, where + ": \"objects\" is not a list");
    std::vector<FormObject> objects;
    // The place in the file grows with the depth, counting from 1. The first object inside a box
    // named Address that comes second on the page is reported as "the page, object 2 (Address),
    // object 1".
    for (const QJsonValue& item : list.toArray())
        objects.push_back(readObject(path, item, where + ", object " + std::to_string(objects.size() + 1)));
    return objects;
}

FormObject readObject(const QString& path, const QJsonValue& value, const std::string& where)
{
    if (!value.isObject())
        malformed(path, where + " is not an object");
    const QJsonObject json = value.toObject();
    FormObject object;
    // The type is read first but judged after the name and the rectangle, so that the message
    // about an unknown type can already name the object.
    const std::string type = text(path, json, "type", where);
    object.name = text(path, json, "name", where);
    const std::string named = where + " (" + object.name + ")";
    object.rect = rect(path, json, named);
    if (type == "text") {
        object.type = FormObject::Type::Text;
        object.text = text(path, json, "text", named);
    } else if (type == "box") {
        object.type = FormObject::Type::Box;
        object.objects = readObjects(path, json, named);
    } else if (type == "field" || type == "button") {
        object.type = type == "field" ? FormObject::Type::Field : FormObject::Type::Button;
        // value() on a missing key gives an undefined value, so this one test catches both a
        // missing label and one that is not an object, before its parts are read from it.
        if (!json.value("label").isObject())
            malformed(path, named + " has no \"label\"");
        const QJsonObject label = json.value("label").toObject();
        object.label = text(path, label, "text", named + " label");
        object.labelRect = rect(path, label, named + " label");
        if (object.type == FormObject::Type::Field) {
            if (!json.value("edit").isObject())
                malformed(path, named + " has no \"edit\" area");
            object.editRect = rect(path, json.value("edit").toObject(), named + " edit area");
        }
    } else {
        malformed(path, named + " has unknown type \"" + type + "\"");
    }
    return object;
}

} // namespace

FormDesign readFormDesign(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(ErrorCode::FormFileUnreadable,
                      "Form file " + path.toStdString() + " cannot be read: " + file.errorString().toStdString() + ".");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        malformed(path, "not JSON (" + error.errorString().toStdString() + " at offset "
                            + std::to_string(error.offset) + ")");
    // A file that holds just a list is valid JSON and passes the parser, so the top level needs
    // its own test.
    if (!document.isObject())
        malformed(path, "not a JSON object");
    const QJsonObject json = document.object();
    FormDesign design;
    design.title = text(path, json, "title", "the form");
    design.code = text(path, json, "code", "the form");
    if (!json.value("page").isObject())
        malformed(path, "the form has no \"page\"");
    const QJsonObject page = json.value("page").toObject();
    design.pageWidth = integer(path, page, "width", "the page");
    design.pageHeight = integer(path, page, "height", "the page");
    design.objects = readObjects(path, page, "the page");
    return design;
}

FieldEdit::FieldEdit(FormWindow& form, std::string object, QWidget* parent)
    : QLineEdit(parent)
    , m_form(form)
    , m_object(std::move(object))
{
    // Text arrives only by keystrokes and the host's Paste, both through keyChar.
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setAcceptDrops(false);
}

// Sends the text one character at a time, so that the field's key handler judges each by itself.
// Characters that do not print are skipped: "a", a tab and "b" arrive as two events. A handler may
// cause the field to be destroyed, hence the guarded pointer that is tested before each delivery.
void FieldEdit::typeText(const QString& text)
{
    QPointer<FieldEdit> alive(this);
    for (const QChar c : text) {
        if (!alive || !c.isPrint())
            continue;
        m_form.deliverKeyChar(*this, QString(c));
    }
}

void FieldEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        typeText(QApplication::clipboard()->text());
        return;
    }
    const QString text = event->text();
    // Printable text without Ctrl or Alt goes through the form's handlers. What is left, such as
    // Backspace, whose text does not print, or the arrow keys, whose text is empty, is editing
    // that QLineEdit does itself.
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        typeText(text);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void FieldEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // Committed input-method text is typed like keys; preedit text is not kept.
    const QString commit = event->commitString();
    // The commit text is copied above and then emptied here, so that QLineEdit finishes the
    // composition without inserting the text. Otherwise it would appear in the field without
    // passing the key handler, and a second time through typeText.
    event->setCommitString(QString());
    QLineEdit::inputMethodEvent(event);
    typeText(commit);
}

FormWindow::FormWindow(HostPrivate& host, std::uint64_t id, const FormDesign& design)
    : m_host(host)
    , m_id(id)
    , m_design(design)
{
    // Has to be set before the next lines, since both the window size and build() convert through
    // pixels(). One inch is 1440 twips, so at 96 dots per inch a width of 1440 becomes 96 pixels.
    m_pixelsPerTwip = logicalDpiX() / 1440.0;
    setFixedSize(pixels({ 0, 0, design.pageWidth, design.pageHeight }).size());
    for (const FormObject& object : design.objects)
        build(object, this);
}

FormWindow::~FormWindow() = default;

void FormWindow::setCode(std::unique_ptr<FormCode> code) { m_code = std::move(code); }

QRect FormWindow::pixels(const TwipRect& r) const
{
    // Adding one half before the cut to int rounds to the nearest pixel: at 96 dots per inch 100
    // twips are 6.67 pixels and give 7.
    const auto px = [this](int twips) { return int(twips * m_pixelsPerTwip + 0.5); };
    return QRect(px(r.x), px(r.y), px(r.width), px(r.height));
}

// Makes the widget of one object and then those of its children inside it. Rectangles are
// therefore relative to the enclosing object, and the label and edit areas of a field or button to
// that object itself. Qt's parent ownership frees the widgets with the form.
QWidget* FormWindow::build(const FormObject& object, QWidget* parent)
{
    QWidget* widget = nullptr;
    switch (object.type) {
    case FormObject::Type::Text: {
        auto* label = new QLabel(QString::fromStdString(object.text), parent);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
        break;
    }
    case FormObject::Type::Box: {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::Box);
        widget = frame;
        break;
    }
    case FormObject::Type::Field: {
        widget = new QWidget(parent);
        auto* label = new QLabel(QString::fromStdString(object.label), widget);
        label->setGeometry(pixels(object.labelRect));
        auto* edit = new FieldEdit(*this, object.name, widget);
        edit->setGeometry(pixels(object.editRect));
        // Enter in a field presses the form's first button, as in a dialog.
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            // Goes through the objects in design order and passes over disabled buttons. It
            // returns right after the click, because the handler that the click runs may have
            // closed the form.
            for (const std::string& name : m_objectOrder)
                if (auto* button = qobject_cast<QPushButton*>(this->object(name)); button && button->isEnabled()) {
                    button->click();
                    return;
                }
        });
        label->setBuddy(edit);
        break;
    }
    case FormObject::Type::Button: {
        auto* button = new QPushButton(parent);
        button->setAutoDefault(true); // Enter presses the focused button
        // The label is a child at its designed place; clicks go through it to the button.
        auto* label = new QLabel(QString::fromStdString(object.label), button);
        label->setGeometry(pixels(object.labelRect));
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setAccessibleName(QString::fromStdString(object.label));
        // The lambda outlives this call and the design object that was passed in, so it keeps its
        // own copy of the name.
        const std::string name = object.name;
        connect(button, &QPushButton::clicked, this, [this, name] { deliverPushButton(name); });
        widget = button;
        break;
    }
    }
    widget->setObjectName(QString::fromStdString(object.name));
    widget->setGeometry(pixels(object.rect));
    m_objects[object.name] = widget;
    // The parent is entered before its children, so the order is that of the file, depth first.
    // deliverOpen and the Enter key rely on it, as the lookup by name says nothing about order.
    m_objectOrder.push_back(object.name);
    for (const FormObject& child : object.objects)
        build(child, widget);
    return widget;
}

QWidget* FormWindow::object(const std::string& name) const
{
    auto it = m_objects.find(name);
    return it == m_objects.end() ? nullptr : it->second;
}

// Gives the text of a field's edit area or of a text object, and an empty string for a button. The
// lines after the test use the widget unchecked, so they count on fail() not returning.
std::string FormWindow::objectValue(const std::string& name) const
{
    QWidget* widget = object(name);
    if (!widget)
        m_host.q.fail(ErrorCode::ObjectNotFound, "Form \"" + m_design.title + "\" has no object \"" + name + "\".");
    if (auto* edit = widget->findChild<FieldEdit*>())
        return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text().toStdString();
    return {};
}

// Sets the text directly in the widget, so the form's key handler is not asked about it as it is
// for typed text.
void FormWindow::setObjectValue(const std::string& name, const std::string& value)
{
    QWidget* widget = object(name);
    if (!widget)
        m_host.q.fail(ErrorCode::ObjectNotFound, "Form \"" + m_design.title + "\" has no object \"" + name + "\".");
    if (auto* edit = widget->findChild<FieldEdit*>())
        edit->setText(QString::fromStdString(value));
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(QString::fromStdString(value));
}

QWidget* FormWindow::focusedWidget() const
{
    // The last child given the focus, whether or not the window is active now.
    QWidget* focus = const_cast<FormWindow*>(this)->focusWidget();
    return focus && isAncestorOf(focus) ? focus : nullptr;
}

// The focus of a field sits on its inner edit, which is not an object of the design. The loop
// climbs through the parents until it meets a widget registered under its own name. Comparing the
// pointer too keeps out a widget whose name is registered for another one.
std::string FormWindow::focusedObject() const
{
    for (QWidget* w = focusedWidget(); w && w != this; w = w->parentWidget())
        if (auto it = m_objects.find(w->objectName().toStdString()); it != m_objects.end() && it->second == w)
            return it->first;
    return {};
}

// Runs one event through its handlers. When it is aimed at an object, the form's handler sees it
// first with the pre-filter flag set, then comes the object's handler, then the form's handler
// again without the flag. A menu choice with a field in focus thus calls menuAction twice, and
// with nothing in focus once.
template<typename E, typename ObjectHandler>
void FormWindow::dispatch(E& event, const std::string& target, void (FormCode::*formHandler)(E&),
                          const ObjectHandler* objectHandler)
{
    if (!isOpen() || !m_code)
        return;
    // The window may close inside any handler; its widgets stay until the event loop
    // takes them, and no handler runs on it after that.
    QPointer<FormWindow> alive(this);
    m_host.eventStack.push_back(m_id);
    // Removes the id on whichever way the function is left, an early return or an exception
    // included. Handlers can cause further events, so ids nest, and the last one pushed belongs to
    // the innermost dispatch.
    struct Pop {
        std::vector<std::uint64_t>& stack;
        ~Pop() { stack.pop_back(); }
    } pop { m_host.eventStack };

    const auto stillOpen = [&] { return alive && isOpen(); };
    // A failure that a handler does not catch ends that handler with the host's own box.
    const auto guarded = [&](auto&& handler) {
        try {
            handler();
        } catch (const Failure& failure) {
            m_host.q.msgStop("Error", failure.message());
        }
    };
    if (!target.empty() && formHandler) {
        event.setPreFilter(true);
        guarded([&] { (m_code.get()->*formHandler)(event); });
        if (!stillOpen())
            return;
    }
    if (objectHandler && *objectHandler) {
        event.setPreFilter(false);
        guarded([&] { (*objectHandler)(event); });
        if (!stillOpen())
            return;
    }
    if (formHandler) {
        event.setPreFilter(false);
        guarded([&] { (m_code.get()->*formHandler)(event); });
        if (!stillOpen())
            return;
    }
    // Reached when no handler closed the form. The event itself knows whether its default action
    // is still to be done.
    if (event.defaultPending())
        event.doDefault();
}

void FormWindow::deliverOpen()
{
    for (const std::string& name : m_objectOrder) {
        QWidget* widget = m_objects[name];
        // A field's own widget does not take the focus, so its inner edit is looked up instead.
        // The focus is set before the open handlers run, which leaves them free to move it.
        QWidget* focusable = widget->focusPolicy() != Qt::NoFocus ? widget : widget->findChild<FieldEdit*>();
        if (focusable) {
            focusable->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    Event open;
    dispatch<Event, FormCode::Handler>(open, {}, &FormCode::open, nullptr);
    QPointer<FormWindow> alive(this);
    for (const std::string& name : m_objectOrder) {
        if (!alive || !isOpen())
            return;
        Event objectOpen;
        dispatch<Event, FormCode::Handler>(objectOpen, name, nullptr, m_code->openHandler(name));
    }
}

void FormWindow::deliverClose()
{
    if (!isOpen())
        return;
    Event close;
    dispatch<Event, FormCode::Handler>(close, {}, &FormCode::close, nullptr);
    // Set after the dispatch, because dispatch does nothing on a form that is not open and the
    // close handler would not run. The test at the top makes a second close do nothing.
    m_state = State::Closed;
}

void FormWindow::deliverMenuChoice(std::int16_t id)
{
    MenuEvent choice(id, [this, id](Event&) { m_host.carryOutHostCommand(id); });
    dispatch<MenuEvent, FormCode::Handler>(choice, focusedObject(), &FormCode::menuAction, nullptr);
}

void FormWindow::deliverPushButton(const std::string& object)
{
    Event push;
    dispatch<Event, FormCode::Handler>(push, object, nullptr, m_code ? m_code->pushButtonHandler(object) : nullptr);
}

void FormWindow::deliverKeyChar(FieldEdit& field, const QString& character)
{
    QPointer<FieldEdit> edit(&field);
    Desktop* desktop = &m_host.desktop();
    // This is the default action, run after the handlers. It takes the character from the event
    // rather than from the argument, and inserts nothing if the field has gone by then.
    KeyEvent key(character.toStdString(), [edit, desktop](Event& event) {
        if (!edit)
            return;
        edit->insert(QString::fromStdString(static_cast<KeyEvent&>(event).character()));
        // A key accepted: the message about a refused one has done its work.
        desktop->clearApplicationMessage();
    });
    const FormCode::KeyHandler* handler = m_code ? m_code->keyCharHandler(field.object()) : nullptr;
    dispatch<KeyEvent, FormCode::KeyHandler>(key, field.object(), nullptr, handler);
}

} // namespace host
