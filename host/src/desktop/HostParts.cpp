#include "Desktop.h"
#include "ApplicationFile.h"
#include "Database.h"
#include "HostPrivate.h"
#include "Scripts.h"
#include "TableWatcher.h"
#include "Users.h"
#include "Windows.h"
#include "host/Text.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

// The host's parts that put the layers together: the database, the desktop, the
// table watcher and the boxes are made and reached from here, the top layer, so that
// the core that declares them (HostPrivate.h) includes none of them.

namespace host {

HostPrivate::HostPrivate(Host& q_, HostOptions options_)
    : q(q_)
    , options(std::move(options_))
    , m_database(std::make_unique<Database>(options.databasePath.empty()
                                                ? QDir(QString::fromStdString(options.workDir)).filePath("tables.db")
                                                : QString::fromStdString(options.databasePath),
                                            options.database))
    , m_desktop(std::make_unique<Desktop>(*this))
{
    // A handler may read the row it stands on after a box it shows: the rows go once
    // the handler is over (FormWindow) or, outside any, when no box is up.
    m_database->setReleaseCheck([this] { return eventStack.empty() && !QApplication::activeModalWidget(); });
}

HostPrivate::~HostPrivate()
{
    // Windows first: their form code holds library handles and cursors.
    m_desktop.reset();
    m_tableWatcher.reset();
    wipePasswords();
}

std::shared_ptr<LibraryCode> HostPrivate::libraryInstance(const std::string& name)
{
    const std::string key = upper(name);
    if (auto instance = m_libraryInstances[key].lock())
        return instance;
    std::shared_ptr<LibraryCode> instance;
    if (auto factory = libraryFactories.find(key); factory != libraryFactories.end()) {
        instance = factory->second(q);
    } else {
        const QString script = applicationFile(options.workDir, name, "js");
        if (script.isEmpty()) {
            failed(ErrorCode::LibraryNotRegistered, "No library \"" + name + "\".");
            return nullptr;
        }
        try {
            instance = scripts().makeLibrary(script);
        } catch (const Failure& failure) {
            failed(failure);
            if (!m_scripts || !m_scripts->quietLoads())
                q.msgStop("Error", failure.message());
            return nullptr;
        }
    }
    m_libraryInstances[key] = instance;
    return instance;
}

std::unique_ptr<QMessageBox> messageBox(const Box& box, QWidget* parent)
{
    const QString caption = QString::fromStdString(box.caption);
    const QString text = QString::fromStdString(elidedText(box.text, BoxTextShown));
    const QMessageBox::Icon icon = box.kind == Box::Kind::Stop ? QMessageBox::Critical
        : box.kind == Box::Kind::Info                          ? QMessageBox::Information
                                                               : QMessageBox::Question;
    const QMessageBox::StandardButtons buttons =
        box.kind == Box::Kind::Question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
    auto shown = std::make_unique<QMessageBox>(icon, caption, text, buttons, parent);
    // A box is as wide as its text; a short text under a long caption would cut the
    // caption off in the title bar. Room for the caption and the frame's buttons,
    // within the screen.
    if (auto* grid = qobject_cast<QGridLayout*>(shown->layout())) {
        const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
        const int most = screen ? screen->availableGeometry().width() * 4 / 5 : 800;
        const int wanted = std::min(most, QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(caption) + 160);
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    return shown;
}

std::string HostPrivate::showBox(const Box& box)
{
    const std::unique_ptr<Scripts::Paused> pause = m_scripts ? m_scripts->pause() : nullptr;
    if (responder)
        return responder->answer(box);
    const std::unique_ptr<QMessageBox> shown = messageBox(box, m_desktop.get());
    const int answer = shown->exec();
    if (box.kind == Box::Kind::Question)
        return answer == QMessageBox::Yes ? "Yes" : "No";
    return "OK";
}

void HostPrivate::showApplicationMenu(std::shared_ptr<const std::vector<MenuEntry>> entries,
                                      std::optional<std::string> codeString)
{
    m_desktop->showApplicationMenu(std::move(entries), std::move(codeString));
}

TableWatcher& HostPrivate::tableWatcher()
{
    if (!m_tableWatcher)
        m_tableWatcher = std::make_unique<TableWatcher>(*this);
    return *m_tableWatcher;
}

bool Host::watchTable(const std::string& tableName, std::function<void()> changed)
{
    return m_d->tableWatcher().watch(tableName, std::move(changed));
}

void Host::unwatchTable(const std::string& tableName)
{
    if (m_d->hasTableWatcher())
        m_d->tableWatcher().unwatch(tableName);
}

void Host::debug()
{
    if (m_d->options.debugging)
        m_d->desktop().debugBreak();
}

void Host::message(const std::string& text) { m_d->desktop().showStatus(text); }

bool Host::isSpeedBarShowing() const { return m_d->desktop().isSpeedBarShowing(); }

void Host::showSpeedBar() { m_d->desktop().setSpeedBarShowing(true); }

void HostPrivate::showStatus(const std::string& text) { m_desktop->showStatus(text); }

} // namespace host
