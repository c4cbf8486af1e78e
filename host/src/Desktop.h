#pragma once

#include "host/Constants.h"
#include "host/Menu.h"

#include <QMainWindow>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QMenuBar;
class QToolBar;

namespace host {

class HostPrivate;

// A popup of the application's menu bar. Its actions are made when it is first
// about to show (or read back), not when the bar is shown: a bar of thousands of
// items costs only its top-level popups until the user opens one. A popup that holds
// a bar or a break is a ColumnMenu (ColumnMenu.h), the others are plain QMenus.
class LazyMenu : public QMenu {
    Q_OBJECT
public:
    LazyMenu(const QString& title, std::shared_ptr<const std::vector<MenuEntry>> entries,
             class Desktop& desktop, QWidget* parent);
    void fill();

private:
    std::shared_ptr<const std::vector<MenuEntry>> m_entries;
    Desktop& m_desktop;
    bool m_filled = false;
};

// The host's main window: the menu bar, the speed bar, the form windows in an MDI
// area and the status line.
class Desktop : public QMainWindow {
    Q_OBJECT
public:
    explicit Desktop(HostPrivate& host);
    ~Desktop() override;

    QMdiArea* mdiArea() const { return m_mdi; }

    // Replaces the menu bar with the application's; its popups fill lazily.
    void showApplicationMenu(std::shared_ptr<const std::vector<MenuEntry>> entries);
    // Puts the desktop's own menu back (no form open).
    void showOwnMenu();
    bool applicationMenuShown() const { return m_applicationMenu; }
    // The bar as it stands in Qt, every popup filled: what a user can reach, with the
    // column each entry shows in.
    std::vector<MenuEntry> shownMenu();

    bool isSpeedBarShowing() const;
    void setSpeedBarShowing(bool showing);
    void showStatus(const std::string& text);
    QString statusText() const;
    void debugBreak();

    // Adds one recorded entry to a Qt menu (a popup or the bar itself).
    void addEntry(QWidget* menu, const MenuEntry& entry);
    // A user's close of a form window (its title-bar button) goes through the host.
    void installCloseFilter(QMdiSubWindow* sub);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing the desktop ends the host: the forms get their close events first.
    void closeEvent(QCloseEvent* event) override;

private:
    void clearMenuBar();
    void addFileList(QMenu* menu, const QString& suffix, std::function<void(const std::string&)> open);
    void buildSpeedBar();
    QAction* commandAction(const QString& text, std::int16_t id, QObject* parent, std::int16_t attributes = MenuEnabled);

    HostPrivate& m_host;
    QMdiArea* m_mdi = nullptr;
    QToolBar* m_speedBar = nullptr;
    bool m_applicationMenu = false;
};

} // namespace host
