// The host's windows: opening form and report files, the stacking order, titles,
// closing, and the Form, Report and Host calls on them.
#include "ApplicationFile.h"
#include "Desktop.h"
#include "FormBinding.h"
#include "FormWindow.h"
#include "HostPrivate.h"
#include "Windows.h"
#include "ReportWindow.h"
#include "Scripts.h"
#include "host/Constants.h"
#include "host/Form.h"
#include "host/FormCode.h"
#include "host/TCursor.h"
#include "host/Text.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMdiArea>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QStyle>

#include <sqlite3.h>

#include <algorithm>

namespace host {

namespace {

// Raises a Failure for a lookup or grid whose table, index or fields are not there.
void checkFormTables(Host& host, const std::vector<FormObject>& objects)
{
    // Walks the tree of objects: each object's own children are checked by the recursive call at
    // the end of the loop, whatever the object's type. The first problem found ends the whole
    // check.
    for (const FormObject& object : objects) {
        if (object.type == FormObject::Type::Lookup || object.type == FormObject::Type::Grid) {
            TCursor records(host);
            // The index is switched only where the design names one. These calls answer false and
            // leave the reason with the host, which is turned into a Failure here.
            if (!records.open(object.table) || (!object.index.empty() && !records.switchIndex(object.index)))
                throw Failure(host.errorCode(), host.errorMessage());
            // The numbers are dropped: the calls are made for the Failure that a missing field
            // raises.
            for (const std::string& field : object.fields)
                records.fieldNo(field);
            for (const std::string& field : { object.blank, object.beforeToday })
                if (!field.empty())
                    records.fieldNo(field);
            if (object.type == FormObject::Type::Lookup) {
                records.fieldNo(object.key);
                records.fieldNo(object.show);
            }
            for (const GridLookup& lookup : object.lookups) {
                // A grid's lookup must belong to a column the grid shows. Fields are compared by
                // number, so two spellings that fieldNo() resolves to the same field count as one.
                // An empty list of fields shows every field and needs no such check.
                const int no = records.fieldNo(lookup.field);
                if (!object.fields.empty()
                    && std::none_of(object.fields.begin(), object.fields.end(),
                                    [&](const std::string& field) { return records.fieldNo(field) == no; }))
                    throw Failure(ErrorCode::FieldNotFound, "The grid \"" + object.name + "\" has a lookup of field \""
                                                                + lookup.field + "\", which it does not show.");
                // A second cursor, so that records stays on the grid's own table for the remaining
                // lookups.
                TCursor looked(host);
                if (!looked.open(lookup.table))
                    throw Failure(host.errorCode(), host.errorMessage());
                looked.fieldNo(lookup.key);
                looked.fieldNo(lookup.show);
            }
        }
        checkFormTables(host, object.objects);
    }
}

// Sizes a window that has just been shown to what its content asks for, as far as the
// area has room: only a shown window knows its frame and its content's measures.
void fitWindow(QMdiArea* area, QMdiSubWindow* sub, QWidget* widget, bool form)
{
    // What the window adds around its content. For a form page of 800x600, a frame of 10x30, an
    // area of 1000x500 and a scroll bar of 16, wanted starts as 810x630; 630 exceeds 500, so the
    // width becomes 826, which still fits, and the window gets 826x500.
    const QSize frame = sub->size() - sub->contentsRect().size();
    QSize wanted = (form ? widget->size() : widget->sizeHint()) + frame;
    const QSize room = area->viewport()->size();
    // A page that scrolls one way needs the room of that scroll bar the other way.
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (form && wanted.height() > room.height())
        wanted.rwidth() += bar;
    // Tested after the width may have grown by a bar: a page that fitted across only without the
    // vertical bar then asks for the horizontal one too.
    if (form && wanted.width() > room.width())
        wanted.rheight() += bar;
    // The minimum size is applied last and so wins over the room: in a very small area the window
    // may be larger than the area.
    sub->resize(wanted.boundedTo(room).expandedTo(sub->minimumSizeHint()));
}

} // namespace

QMdiSubWindow* HostPrivate::addWindow(WindowEntry::Kind kind, QWidget* widget, const std::string& title, FormWindow* form)
{
    QMdiArea* area = m_desktop->mdiArea();
    QWidget* content = widget;
    if (form) {
        // A form's page has a fixed size: where the window is smaller (a small screen,
        // Tile), the page scrolls inside it instead of pushing the window out of the area.
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(widget);
        content = scroll;
    }
    QMdiSubWindow* sub = area->addSubWindow(content);
    // Closing must not delete the window by itself: closeWindow() does that with deleteLater(),
    // after the form's close handler has run.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setWindowTitle(QString::fromStdString(elidedText(title, WindowTitleShown)));
    // Takes the id that openForm() has already given to the form, which the assertion below
    // checks. Ids only count up, so the id of a closed window does not come to mean a later one.
    const std::uint64_t id = m_nextWindow++;
    if (form)
        Q_ASSERT(form->id() == id);
    sub->setProperty("menudeskWindow", QVariant::fromValue<qulonglong>(id));
    // The front of m_windows is the top of the stacking order. Inserting here can move the entries
    // in memory, so a WindowEntry pointer obtained earlier must not be used afterwards.
    m_windows.insert(m_windows.begin(), WindowEntry { id, kind, sub, form, title });
    m_desktop->installCloseFilter(sub);
    m_desktop->updateEmptyHint(false);
    return sub;
}

// The pointer leads into m_windows and holds only until the vector is next changed: addWindow()
// inserts, raised() rotates and closeWindow() erases. Null when no open window has the id.
WindowEntry* HostPrivate::entry(std::uint64_t id)
{
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [id](const WindowEntry& w) { return w.id == id; });
    return it == m_windows.end() ? nullptr : &*it;
}

const WindowEntry* HostPrivate::window(std::uint64_t id) const
{
    return const_cast<HostPrivate*>(this)->entry(id);
}

// Answers the new window's id, or 0 once failed() has recorded the reason. Whatever can be refused
// is checked before the window is made: sign-in, nesting limits, the form file, its code, then its
// tables.
std::uint64_t HostPrivate::openForm(const std::string& name)
{
    try {
        if (!user && hasUsers()) {
            failed(ErrorCode::NotSignedIn, "Sign in first: this application has users.");
            return 0;
        }
    } catch (const Failure& failure) {
        failed(failure);
        return 0;
    }
    // A depth of 0 means that no open handler is running, so this is an outermost open and the
    // counts and the kept refusal start afresh. Otherwise the call comes from inside a handler and
    // shares the counts of the outermost open.
    if (m_nestedOpens.depth == 0)
        m_nestedOpens = {};
    else if (m_nestedOpens.depth >= NestedOpens::MaxDepth || m_nestedOpens.opened >= NestedOpens::MaxOpened) {
        const std::string message = "Form \"" + name + "\" was not opened: "
            + (m_nestedOpens.depth >= NestedOpens::MaxDepth
                   ? "forms opened from open handlers, one inside another, more than "
                         + std::to_string(NestedOpens::MaxDepth) + " deep."
                   : "the open handlers of one form opening opened more than "
                         + std::to_string(NestedOpens::MaxOpened) + " forms.");
        // Only the first refusal is kept for the message at the end; later ones still fail with
        // their own text.
        if (m_nestedOpens.refused.empty())
            m_nestedOpens.refused = message;
        failed(ErrorCode::FormOpensTooDeep, message);
        return 0;
    }
    const QString path = applicationFile(options.workDir, name, "form");
    if (path.isEmpty()) {
        failed(ErrorCode::FormFileNotFound, "No form file \"" + name + "\" in " + options.workDir + ".");
        return 0;
    }
    FormDesign design;
    try {
        design = readFormDesign(path);
    } catch (const Failure& failure) {
        failed(failure);
        return 0;
    }
    // Registered code first, else the script of that name; either is made before the
    // window, so that code that cannot start leaves no window behind.
    std::unique_ptr<FormCode> code;
    try {
        // Factories are looked up by the upper-case name, so the spelling in the form file does
        // not matter; applicationFile() ignores case for the script as well.
        if (auto factory = formCodeFactories.find(upper(design.code)); factory != formCodeFactories.end()) {
            code = factory->second(q);
        } else if (const QString script = applicationFile(options.workDir, design.code, "js"); !script.isEmpty()) {
            code = scripts().formCode(script)(q);
        } else {
            failed(ErrorCode::FormCodeNotRegistered, "Form file " + path.toStdString() + " names form code \""
                                                         + design.code + "\", which is not registered.");
            return 0;
        }
    } catch (const Failure& failure) {
        failed(failure);
        return 0;
    }

    // The tables that the form's objects show, checked before any window is made.
    std::unique_ptr<FormBinding> binding;
    try {
        checkFormTables(q, design.objects);
        if (!design.table.empty())
            binding = std::make_unique<FormBinding>(q, design);
    } catch (const Failure& failure) {
        failed(failure.code(), "Form file " + path.toStdString() + ": " + failure.message());
        return 0;
    }

    // Only read here; addWindow() takes it. No other window may be added between these lines, or
    // the form would carry an id that is not its own.
    const std::uint64_t id = m_nextWindow;
    auto* form = new FormWindow(*this, id, design);
    QMdiSubWindow* sub = addWindow(WindowEntry::Kind::Form, form, design.title, form);
    // The code learns its window before the form receives it, and code and data are both in place
    // before the window shows and deliverOpen() runs the handler.
    code->bindWindow(id);
    form->setCode(std::move(code));
    if (binding)
        form->bind(std::move(binding));
    sub->show();
    // Must follow show(), since the frame is measured from the shown window.
    fitWindow(m_desktop->mdiArea(), sub, form, true);
    m_desktop->mdiArea()->setActiveSubWindow(sub);
    raised(sub);
    // Counted before the handler runs, so that nested opens see it. If A's handler opens B and
    // then C, opened reads 1 for A, 2 for B and 3 for C, while depth is 1 in A's handler, 2 in B's
    // and 2 again in C's.
    ++m_nestedOpens.opened;
    {
        // Puts the depth back even when the handler leaves by an exception; otherwise later opens
        // would count as nested.
        const QScopedValueRollback nested(m_nestedOpens.depth, m_nestedOpens.depth + 1);
        form->deliverOpen();
    }
    // The handlers may have passed the refusal over: the outermost open tells it.
    if (m_nestedOpens.depth == 0 && !m_nestedOpens.refused.empty())
        q.msgStop("Error", std::exchange(m_nestedOpens.refused, {}));
    // The handler may already have closed the form. The id is answered all the same, and looking
    // it up then finds no window.
    return id;
}

std::uint64_t HostPrivate::openReport(const std::string& name)
{
    const QString path = applicationFile(options.workDir, name, "report");
    if (path.isEmpty()) {
        failed(ErrorCode::ReportFileNotFound, "No report file \"" + name + "\" in " + options.workDir + ".");
        return 0;
    }
    try {
        const ReportDesign design = readReportDesign(path);
        // The constructor throws for a missing table or field before addWindow() is reached, so a
        // failed report leaves no entry behind.
        auto* report = new ReportWindow(design, *m_database);
        QMdiSubWindow* sub = addWindow(WindowEntry::Kind::Report, report, design.title, nullptr);
        sub->show();
        fitWindow(m_desktop->mdiArea(), sub, report, false);
        m_desktop->mdiArea()->setActiveSubWindow(sub);
        raised(sub);
        // addWindow() put the new entry at the front.
        return m_windows.front().id;
    } catch (const Failure& failure) {
        failed(failure);
        return 0;
    }
}

void HostPrivate::openFormFromDesktop(const std::string& name)
{
    // The menu check applies to opens by the desktop's user only; openForm() itself does not make
    // it, so code can open forms that are not on the menu.
    try {
        if (!formShownToUser(name)) {
            refuse("form " + name + " (File, Open Form)", "The form " + name + " is not on your menu.");
            return;
        }
    } catch (const Failure& failure) {
        q.msgStop("Error", failure.message());
        return;
    }
    if (!openForm(name))
        q.msgStop("Error", lastMessage);
}

void HostPrivate::openReportFromDesktop(const std::string& name)
{
    if (!openReport(name))
        q.msgStop("Error", lastMessage);
}

// Several windows may have the same title: the search runs from the top of the stacking order, so
// the topmost one answers. The match is exact, case included. 0 when there is none.
std::uint64_t HostPrivate::findWindow(WindowEntry::Kind kind, const std::string& title) const
{
    for (const WindowEntry& w : m_windows)
        if (w.kind == kind && w.sub && w.title == title)
            return w.id;
    return 0;
}

std::uint64_t HostPrivate::currentForm() const
{
    // From the innermost event outwards, skipping windows closed since. With 3 and 7 on the stack
    // and 7 closed, the answer is 3. Only when none is left does the topmost form count.
    for (auto it = eventStack.rbegin(); it != eventStack.rend(); ++it)
        if (window(*it))
            return *it;
    const FormWindow* top = topForm();
    return top ? top->id() : 0;
}

// Reports are passed over, so a form lying under a report is still the one that receives menu
// choices.
FormWindow* HostPrivate::topForm() const
{
    for (const WindowEntry& w : m_windows)
        if (w.kind == WindowEntry::Kind::Form)
            return w.form;
    return nullptr;
}

bool HostPrivate::setTitle(std::uint64_t id, const std::string& title)
{
    WindowEntry* w = entry(id);
    if (!w)
        return failed(ErrorCode::WindowNotFound, "The window is not open.");
    // The whole title is kept, as findWindow() compares against it; only the frame gets the
    // shortened text.
    w->title = title;
    w->sub->setWindowTitle(QString::fromStdString(elidedText(title, WindowTitleShown)));
    return true;
}

std::string HostPrivate::title(std::uint64_t id) const
{
    const WindowEntry* w = window(id);
    return w ? w->title : std::string();
}

bool HostPrivate::bringToTop(std::uint64_t id)
{
    WindowEntry* w = entry(id);
    if (!w)
        return failed(ErrorCode::WindowNotFound, "The window is not open.");
    // Copied out of the entry, because raised() rotates m_windows and w may then point at another
    // window's entry.
    QMdiSubWindow* sub = w->sub;
    if (sub->isMinimized())
        sub->showNormal();
    m_desktop->mdiArea()->setActiveSubWindow(sub);
    sub->raise();
    raised(sub);
    return true;
}

void HostPrivate::raised(QMdiSubWindow* sub)
{
    // While a window closes, other windows may be activated in passing; those activations must not
    // disturb the stacking order, from which closeWindow() picks the next window.
    if (m_closing)
        return;
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [sub](const WindowEntry& w) { return w.sub == sub; });
    // Moves the entry to the front and keeps the order of the rest: with A, B, C and C raised, the
    // result is C, A, B.
    if (it != m_windows.end())
        std::rotate(m_windows.begin(), it, it + 1);
}

bool HostPrivate::closeWindow(std::uint64_t id)
{
    WindowEntry* w = entry(id);
    if (!w)
        return failed(ErrorCode::WindowNotFound, "The window is not open.");
    // Both are copied because the erase below leaves w invalid. The QPointer turns null if the
    // subwindow is destroyed during the close handler, which the test after deliverClose() relies
    // on.
    QPointer<QMdiSubWindow> sub = w->sub;
    FormWindow* form = w->form;
    // The former value comes back at the end, so a window closed from another's close handler
    // leaves the flag set until the outer close is done.
    QScopedValueRollback closing(m_closing, true);
    // Out of the stacking order first: from now on no lookup finds the window, so a
    // close handler that closes it again, or closes everything, passes it over.
    m_windows.erase(m_windows.begin() + (w - m_windows.data()));
    if (form)
        form->deliverClose();
    if (sub) {
        sub->hide();
        // Deferred to the event loop, since the call may come from a handler of this very form,
        // whose objects are still in use on the stack.
        sub->deleteLater();
    }
    m_desktop->updateEmptyHint(m_windows.empty());
    // Without a form the application's menu has no receiver, so the desktop's own returns, even if
    // reports stay open. During an exit this is left to exitHost(), which does it once after the
    // last window.
    if (topForm() == nullptr && !m_exitRequested)
        m_desktop->showOwnMenu();
    else if (!m_windows.empty() && m_windows.front().sub)
        m_desktop->mdiArea()->setActiveSubWindow(m_windows.front().sub);
    return true;
}

void HostPrivate::titles(WindowEntry::Kind kind, Array<std::string>& titles) const
{
    titles.clear();
    for (const WindowEntry& w : m_windows)
        if (w.kind == kind && w.sub)
            titles.push_back(w.title);
}

std::vector<std::string> HostPrivate::windowTitles() const
{
    std::vector<std::string> result;
    for (const WindowEntry& w : m_windows)
        if (w.sub)
            result.push_back(w.title);
    return result;
}

void HostPrivate::exitHost()
{
    if (m_exitRequested)
        return;
    // Set before the loop: a close handler that calls exit again returns at once, and menu choices
    // are ignored from here on.
    m_exitRequested = true;
    // The front is read anew each time, because a close handler may itself close or open windows.
    // closeWindow() erases its entry before calling the handler, so each pass removes at least
    // one.
    while (!m_windows.empty())
        closeWindow(m_windows.front().id);
    m_desktop->showOwnMenu();
    QCoreApplication::exit(0);
}

void HostPrivate::deliverMenuChoice(std::int16_t id)
{
    if (m_exitRequested)
        return;
    // Whatever sent it (the bar, a key, the speed bar, a scripted run), an application
    // item goes to a form only when the bar shown now offers it, enabled. With no
    // form open it does nothing anyway.
    if (id > UserMenu && id <= UserMenuMax && topForm() && !m_desktop->offersChoice(id)) {
        refuse("item " + std::to_string(id), "This item is not on your menu.\n Item: " + std::to_string(id));
        return;
    }
    // The topmost form gets the choice first, host commands included; only without a form does the
    // host carry the command out directly.
    if (FormWindow* form = topForm())
        form->deliverMenuChoice(id);
    else
        carryOutHostCommand(id);
}

void HostPrivate::carryOutHostCommand(std::int16_t id)
{
    using C = HostCommand;
    // The edit commands work on the top form's focused widget. Without a form, or with the focus
    // on something other than a line edit, edit is null and they do nothing.
    FormWindow* form = topForm();
    QWidget* focus = form ? form->focusedWidget() : nullptr;
    auto* edit = qobject_cast<QLineEdit*>(focus);
    switch (C(id)) {
    case C::MenuEditUndo: if (edit) edit->undo(); break;
    case C::MenuEditRedo: if (edit) edit->redo(); break;
    case C::MenuEditCut: if (edit) edit->cut(); break;
    case C::MenuEditCopy: if (edit) edit->copy(); break;
    case C::MenuEditSelectAll: if (edit) edit->selectAll(); break;
    case C::MenuEditPaste:
        // Tried before the plain line edit, so that a FieldEdit receives the clipboard through
        // typeText() rather than through paste().
        if (auto* field = qobject_cast<FieldEdit*>(focus))
            field->typeText(QApplication::clipboard()->text());
        else if (edit)
            edit->paste();
        break;
    case C::MenuFileExit: q.exit(); break;
    case C::MenuViewSpeedBar: m_desktop->setSpeedBarShowing(!m_desktop->isSpeedBarShowing()); break;
    case C::MenuWindowTile: m_desktop->arrangeWindows(false); break;
    case C::MenuWindowCascade: m_desktop->arrangeWindows(true); break;
    case C::MenuWindowNext:
        m_desktop->mdiArea()->activateNextSubWindow();
        // Activation is Qt's own; without this call m_windows would keep the old order, and menu
        // choices and title lookups would go by it.
        if (QMdiSubWindow* sub = m_desktop->mdiArea()->activeSubWindow())
            raised(sub);
        break;
    case C::MenuHelpAbout: {
        // No value means the desktop's own menu bar; a value that is an empty string is still a
        // code string and is shown between quotes.
        const std::optional<std::string>& codes = m_desktop->codeString();
        q.msgInfo("About menudesk",
                  "menudesk " MENUDESK_VERSION "\n"
                  "A table-driven menu and launcher for desktop database applications: the menu bar is "
                  "read from the application's menu table, and each user sees the items of their "
                  "security code string.\n\n"
                  "Qt " + std::string(qVersion()) + ", SQLite " + sqlite3_libversion() + "\n"
                  "Application folder: " + options.workDir + "\n"
                  + (codes ? "Security code string of the current menu bar: \"" + *codes + "\""
                           : std::string("The desktop's own menu bar is shown.")));
        break;
    }
    }
    // Any other id is an application item: it does nothing by default.
}

// Form

bool Form::open(const std::string& formName)
{
    // On failure m_window stays as it was, so a Form already attached keeps its window. The attach
    // calls and Report::open() do the same.
    const std::uint64_t id = m_host->d().openForm(formName);
    if (!id)
        return false;
    m_window = id;
    return true;
}

bool Form::attach(const std::string& title)
{
    const std::uint64_t id = m_host->d().findWindow(WindowEntry::Kind::Form, title);
    if (!id)
        return m_host->d().failed(ErrorCode::WindowNotFound, "No form titled \"" + title + "\" is open.");
    m_window = id;
    return true;
}

bool Form::attach()
{
    // Inside an event handler this is the form whose event is running, even if another form lies
    // on top.
    const std::uint64_t id = m_host->d().currentForm();
    if (!id)
        return m_host->d().failed(ErrorCode::WindowNotFound, "No form is open.");
    m_window = id;
    return true;
}

// An id is held, not a pointer, so a window closed elsewhere is noticed here. It already counts as
// closed while its own close handler runs, as closeWindow() removes the entry first.
bool Form::isAssigned() const { return m_window && m_host->d().window(m_window); }
bool Form::setTitle(const std::string& title) { return m_host->d().setTitle(m_window, title); }
std::string Form::getTitle() const { return m_host->d().title(m_window); }
bool Form::bringToTop() { return m_host->d().bringToTop(m_window); }
bool Form::close() { return m_host->d().closeWindow(m_window); }

// Report

bool Report::open(const std::string& reportName)
{
    // Unlike a form, a report has no code: no open handler runs, and neither the sign-in check nor
    // the nesting limits of openForm() apply.
    const std::uint64_t id = m_host->d().openReport(reportName);
    if (!id)
        return false;
    m_window = id;
    return true;
}

bool Report::attach(const std::string& title)
{
    const std::uint64_t id = m_host->d().findWindow(WindowEntry::Kind::Report, title);
    if (!id)
        return m_host->d().failed(ErrorCode::WindowNotFound, "No report titled \"" + title + "\" is open.");
    m_window = id;
    return true;
}

bool Report::isAssigned() const { return m_window && m_host->d().window(m_window); }
std::string Report::getTitle() const { return m_host->d().title(m_window); }
bool Report::close() { return m_host->d().closeWindow(m_window); }

// FormCode

std::string FormCode::objectValue(const std::string& object) const
{
    // Looked up by id on every call, since the form may have closed since the last one. The lines
    // after rely on fail() not returning: w may be null. A call made during the form's close
    // delivery ends there too, the entry being gone already.
    const WindowEntry* w = m_host.d().window(m_self.m_window);
    if (!w || !w->form)
        m_host.fail(ErrorCode::WindowNotFound, "The form is not open.");
    return w->form->objectValue(object);
}

void FormCode::setObjectValue(const std::string& object, const std::string& value)
{
    const WindowEntry* w = m_host.d().window(m_self.m_window);
    if (!w || !w->form)
        m_host.fail(ErrorCode::WindowNotFound, "The form is not open.");
    w->form->setObjectValue(object, value);
}

// Host

void Host::enumFormNames(Array<std::string>& titles) const { m_d->titles(WindowEntry::Kind::Form, titles); }
void Host::enumReportNames(Array<std::string>& titles) const { m_d->titles(WindowEntry::Kind::Report, titles); }
// With no form open, currentForm() answers 0, which matches no window, and the title is empty.
std::string Host::getTitle() const { return m_d->title(m_d->currentForm()); }
void Host::exit() { m_d->exitHost(); }

// True is no promise that openForm() succeeds: sign-in, nesting limits and the form's tables are
// checked only there, and a script is looked for but not started. False leaves the reason with the
// host, as a failed open would.
bool Host::canOpenForm(const std::string& formName)
{
    // What openForm needs before it makes a window, made or read but not opened.
    const std::string& workDir = m_d->options.workDir;
    const QString path = applicationFile(workDir, formName, "form");
    if (path.isEmpty())
        return m_d->failed(ErrorCode::FormFileNotFound, "No form file \"" + formName + "\" in " + workDir + ".");
    FormDesign design;
    try {
        design = readFormDesign(path);
    } catch (const Failure& failure) {
        return m_d->failed(failure);
    }
    if (m_d->formCodeFactories.count(upper(design.code)) || !applicationFile(workDir, design.code, "js").isEmpty())
        return true;
    return m_d->failed(ErrorCode::FormCodeNotRegistered, "Form file " + path.toStdString() + " names form code \""
                                                             + design.code + "\", which is not registered.");
}

} // namespace host
