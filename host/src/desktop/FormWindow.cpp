#include "FormWindow.h"

#include "CursorModel.h"
#include "Desktop.h"
#include "FormBinding.h"
#include "Database.h"
#include "HostPrivate.h"
#include "host/Host.h"
#include "host/TCursor.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QFrame>
#include <QMdiArea>
#include <QStyle>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace host {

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

void FieldEdit::typeText(const QString& text)
{
    QPointer<FieldEdit> alive(this);
    for (const QChar c : text) {
        if (!alive || !c.isPrint())
            continue;
        m_form.deliverKeyChar(*this, QString(c));
    }
}

namespace {

// A button's label as it shows: the letter after a single & underlined (a doubled &&
// is one &), and the text without the &s for its accessible name; the letter with Alt
// presses the button.
struct ButtonLabel {
    QString shown;
    QString plain;
    QKeySequence keys;
};

ButtonLabel buttonLabel(const QString& text)
{
    ButtonLabel label;
    QString rich;
    bool marked = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'&' && i + 1 < text.size()) {
            const QChar next = text[++i];
            label.plain += next;
            if (next != u'&' && !marked) {
                marked = true;
                rich += "<u>" + QString(next).toHtmlEscaped() + "</u>";
                continue;
            }
            rich += QString(next).toHtmlEscaped();
            continue;
        }
        label.plain += c;
        rich += QString(c).toHtmlEscaped();
    }
    label.shown = marked ? rich : label.plain;
    if (marked)
        label.keys = QKeySequence::mnemonic(text);
    return label;
}

// Keys that move the cursor, select, delete, undo or copy: they never bring a
// character of their own, so the line edit handles them itself.
bool isEditingKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Backspace: case Qt::Key_Delete:
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape:
        return true;
    default:
        break;
    }
    using K = QKeySequence;
    static constexpr K::StandardKey editing[] = {
        K::MoveToNextChar, K::MoveToPreviousChar, K::MoveToNextWord, K::MoveToPreviousWord,
        K::MoveToStartOfLine, K::MoveToEndOfLine, K::MoveToStartOfBlock, K::MoveToEndOfBlock,
        K::MoveToStartOfDocument, K::MoveToEndOfDocument,
        K::SelectNextChar, K::SelectPreviousChar, K::SelectNextWord, K::SelectPreviousWord,
        K::SelectStartOfLine, K::SelectEndOfLine, K::SelectStartOfBlock, K::SelectEndOfBlock,
        K::SelectStartOfDocument, K::SelectEndOfDocument, K::SelectAll, K::Deselect,
        K::Backspace, K::Delete, K::DeleteStartOfWord, K::DeleteEndOfWord, K::DeleteEndOfLine,
        K::DeleteCompleteLine, K::Undo, K::Redo, K::Copy, K::Cut,
    };
    for (K::StandardKey key : editing)
        if (event->matches(key))
            return true;
    return false;
}

} // namespace

void FieldEdit::keyPressEvent(QKeyEvent* event)
{
    // Whatever the modifiers, a key either edits (the line edit's own handling), or
    // brings characters, which are typed through keyChar. The line edit never
    // inserts anything itself.
    if (event->matches(QKeySequence::Paste)) {
        typeText(QApplication::clipboard()->text());
        return;
    }
    if (isEditingKey(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); })) {
        typeText(text);
        return;
    }
    // Anything else (a bare modifier, a function key, a control character) is left
    // to the form and the desktop.
    event->ignore();
}

void FieldEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the X11 selection: that is typed too.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        typeText(QApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void FieldEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // Committed input-method text is typed like keys; preedit text is not kept.
    const QString commit = event->commitString();
    event->setCommitString(QString());
    QLineEdit::inputMethodEvent(event);
    typeText(commit);
}

FormWindow::FormWindow(HostPrivate& host, std::uint64_t id, const FormDesign& design)
    : m_host(host)
    , m_id(id)
    , m_design(design)
{
    m_pixelsPerTwip = logicalDpiX() / 1440.0;
    // A page taller or wider than the desktop's free area (a small screen, a large
    // scale factor) is drawn smaller, texts too, so that it shows whole; down to
    // six tenths, below which it would be hard to read and scrolls instead.
    const Desktop& desktop = host.desktop();
    if (desktop.isVisible()) {
        const QSize page = pixels({ 0, 0, design.pageWidth, design.pageHeight }).size();
        const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
        const QSize room = desktop.mdiArea()->viewport()->size() - QSize(titleBar / 2, titleBar);
        const double scale = std::min({ 1.0, double(room.width()) / std::max(1, page.width()),
                                        double(room.height()) / std::max(1, page.height()) });
        if (scale < 1.0 && scale >= 0.6) {
            m_pixelsPerTwip *= scale;
            QFont smaller = font();
            smaller.setPointSizeF(smaller.pointSizeF() * scale);
            setFont(smaller);
        }
    }
    setFixedSize(pixels({ 0, 0, design.pageWidth, design.pageHeight }).size());
    for (const FormObject& object : design.objects)
        build(object, this);
}

FormWindow::~FormWindow() = default;

void FormWindow::bind(std::unique_ptr<FormBinding> binding)
{
    m_binding = std::move(binding);
    auto* strip = new QLabel(this);
    strip->setObjectName("recordState");
    const int height = strip->sizeHint().height() + 4;
    const QSize page = size();
    setFixedSize(page.width(), page.height() + height);
    strip->setGeometry(4, page.height(), page.width() - 8, height);
    m_binding->attach(*this, *strip);
}

void FormWindow::setCode(std::unique_ptr<FormCode> code) { m_code = std::move(code); }

QRect FormWindow::pixels(const TwipRect& r) const
{
    const auto px = [this](int twips) { return int(twips * m_pixelsPerTwip + 0.5); };
    return QRect(px(r.x), px(r.y), px(r.width), px(r.height));
}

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
        // A box has no text of its own: a screen reader names it after the object,
        // its kind prefix left out and its words split ("boxSecurity": "Security").
        QString name = QString::fromStdString(object.name);
        qsizetype start = 0;
        while (start < name.size() && name[start].isLower())
            ++start;
        if (start == name.size())
            start = 0;
        QString words;
        for (qsizetype i = start; i < name.size(); ++i) {
            if (i > start && name[i].isUpper() && name[i - 1].isLower())
                words += ' ';
            words += name[i];
        }
        frame->setAccessibleName(words);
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
            for (const std::string& name : m_objectOrder)
                if (auto* button = qobject_cast<QPushButton*>(this->object(name)); button && button->isEnabled()) {
                    button->click();
                    return;
                }
        });
        label->setBuddy(edit);
        break;
    }
    case FormObject::Type::Lookup: {
        widget = new QWidget(parent);
        auto* label = new QLabel(QString::fromStdString(object.label), widget);
        label->setGeometry(pixels(object.labelRect));
        auto* combo = new QComboBox(widget);
        combo->setGeometry(pixels(object.editRect));
        // The shown field of every record of the lookup's table, storing its key;
        // a blank first, for a field left blank.
        combo->addItem(QString(), QString());
        TCursor records(m_host.q);
        if (records.open(object.table)) {
            try {
                const std::vector<int> fields { records.fieldNo(object.show), records.fieldNo(object.key) };
                records.scan(fields, [&] {
                    combo->addItem(QString::fromStdString(records.value(fields[0])), QString::fromStdString(records.value(fields[1])));
                });
            } catch (const Failure&) {
                // checked before the window was made; a table that changed since shows less
            }
        }
        label->setBuddy(combo);
        break;
    }
    case FormObject::Type::Grid: {
        auto* view = new QTableView(parent);
        try {
            auto* model = new CursorModel(m_host.q, object.table, object.index, object.fields, view, object.blank, object.beforeToday,
                                          object.lookups);
            view->setModel(model);
            // Unsorted until a column is chosen: the grid opens in its index's order.
            view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
            view->setSortingEnabled(true);
        } catch (const Failure&) {
            // checked before the window was made
        }
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        widget = view;
        break;
    }
    case FormObject::Type::Button: {
        auto* button = new QPushButton(parent);
        button->setAutoDefault(true); // Enter presses the focused button
        // The label is a child at its designed place; clicks go through it to the button.
        const ButtonLabel text = buttonLabel(QString::fromStdString(object.label));
        auto* label = new QLabel(text.shown, button);
        label->setTextFormat(text.keys.isEmpty() ? Qt::PlainText : Qt::RichText);
        label->setGeometry(pixels(object.labelRect));
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setAccessibleName(text.plain);
        if (!text.keys.isEmpty())
            button->setShortcut(text.keys);
        const std::string name = object.name;
        connect(button, &QPushButton::clicked, this, [this, name] { deliverPushButton(name); });
        widget = button;
        break;
    }
    }
    widget->setObjectName(QString::fromStdString(object.name));
    widget->setGeometry(pixels(object.rect));
    m_objects[object.name] = widget;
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

std::string FormWindow::objectValue(const std::string& name) const
{
    QWidget* widget = object(name);
    if (!widget)
        m_host.q.fail(ErrorCode::ObjectNotFound, "Form \"" + m_design.title + "\" has no object \"" + name + "\".");
    if (auto* edit = widget->findChild<FieldEdit*>())
        return edit->text().toStdString();
    if (auto* combo = widget->findChild<QComboBox*>())
        return combo->currentData().toString().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text().toStdString();
    return {};
}

void FormWindow::setObjectValue(const std::string& name, const std::string& value)
{
    QWidget* widget = object(name);
    if (!widget)
        m_host.q.fail(ErrorCode::ObjectNotFound, "Form \"" + m_design.title + "\" has no object \"" + name + "\".");
    if (auto* edit = widget->findChild<FieldEdit*>())
        edit->setText(QString::fromStdString(value));
    else if (auto* combo = widget->findChild<QComboBox*>())
        combo->setCurrentIndex(std::max(0, combo->findData(QString::fromStdString(value))));
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(QString::fromStdString(value));
}

QWidget* FormWindow::focusedWidget() const
{
    // The last child given the focus, whether or not the window is active now.
    QWidget* focus = const_cast<FormWindow*>(this)->focusWidget();
    return focus && isAncestorOf(focus) ? focus : nullptr;
}

std::string FormWindow::focusedObject() const
{
    for (QWidget* w = focusedWidget(); w && w != this; w = w->parentWidget())
        if (auto it = m_objects.find(w->objectName().toStdString()); it != m_objects.end() && it->second == w)
            return it->first;
    return {};
}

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
    struct Pop {
        HostPrivate& host;
        ~Pop()
        {
            host.eventStack.pop_back();
            // The event is over: no cursor keeps the file locked until the next.
            if (host.eventStack.empty())
                host.database().releaseRows();
        }
    } pop { m_host };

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
    if (event.defaultPending())
        event.doDefault();
}

void FormWindow::deliverOpen()
{
    for (const std::string& name : m_objectOrder) {
        QWidget* widget = m_objects[name];
        QWidget* focusable = widget->focusPolicy() != Qt::NoFocus ? widget : widget->findChild<FieldEdit*>();
        if (!focusable)
            focusable = widget->findChild<QComboBox*>();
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
    m_state = State::Closed;
}

void FormWindow::deliverMenuChoice(std::int16_t id)
{
    MenuEvent choice(id, [this, id](Event&) { m_host.carryOutHostCommand(id); });
    dispatch<MenuEvent, FormCode::Handler>(choice, focusedObject(), &FormCode::menuAction, nullptr);
}

bool FormWindow::deliverSave(std::string& why)
{
    if (!isOpen() || !m_code)
        return true;
    m_host.eventStack.push_back(m_id);
    struct Pop {
        HostPrivate& host;
        ~Pop() { host.eventStack.pop_back(); }
    } pop { m_host };
    Event save;
    try {
        m_code->save(save);
    } catch (const Failure& failure) {
        why = failure.message();
        return false;
    }
    if (save.errorCode() == 0)
        return true;
    // The host's failure says why when the handler refused after a call that failed.
    why = m_host.q.errorCode() != ErrorCode::None ? m_host.q.errorMessage()
                                                  : "The form's code refused the record (error code "
            + std::to_string(save.errorCode()) + "): nothing was saved.";
    return false;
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
