#pragma once

#include "host/Constants.h"
#include "host/Host.h"
#include "host/Menu.h"

#include <QMainWindow>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenuBar;
class QToolBar;

namespace host {

class HostPrivate;
class Finder;
class FinderState;
struct FinderItem;

// The id that choosing a desktop's menu item or speed-bar button delivers; 0 for
// anything else (a separator, a popup's own action, an action the desktop did not make).
std::int16_t menuItemId(const QAction* action);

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
    // The menu bar as it is shown, the desktop's own made first if it is still owed
    // (showOwnMenu): whoever reads the bar reads what the window shows or would show.
    QMenuBar* menuBar();

    // Replaces the menu bar with the application's; its popups fill lazily. The code
    // string, when the builder gives it, shows on the status line's right.
    void showApplicationMenu(std::shared_ptr<const std::vector<MenuEntry>> entries,
                             std::optional<std::string> codeString = std::nullopt);
    // Puts the desktop's own menu back (no form open). On a window that has not yet
    // drawn, the bar is made only when it is due: when the window first draws, when
    // the bar is read, or once the event loop has done what it had queued. At a start
    // the application's bar replaces it before any of those, and it is never made.
    void showOwnMenu();
    // Tools › Design Menu at the end of the bar, the desktop's own and the
    // application's, which runs open; none while open is empty. Who may design is the application's to decide, before it sets this.
    void setDesignMenu(std::function<void()> open);
    // A desktop that only shows a bar (the designer's preview): a choice goes to shown
    // instead of being carried out.
    void setChoicesShownOnly(std::function<void(std::int16_t)> shown) { m_choiceShown = std::move(shown); }
    bool applicationMenuShown() const { return m_applicationMenu; }
    // The security code string the shown application bar was built for; none for the
    // desktop's own bar or a bar shown without one.
    const std::optional<std::string>& codeString() const { return m_codeString; }
    // The keys the application bar binds, as portable text ("Ctrl+X"), to their ids.
    std::map<QString, std::int16_t> boundKeys() const;
    // The bar as it stands in Qt, every popup filled: what a user can reach, with the
    // column each entry shows in, and the items' status texts unless omitted (making
    // them reads the rows of the application items again).
    enum class StatusTexts { Read, Omitted };
    std::vector<MenuEntry> shownMenu(StatusTexts texts = StatusTexts::Read);

    // Whether the application bar shown now holds an enabled item of that id (also
    // in a popup not yet filled); false with the desktop's own bar.
    bool offersChoice(std::int16_t id);
    // The signed-in user on the status line, and File's Sign Out; nullptr: nobody.
    void showUser(const User* user);
    QString userText() const;

    bool isSpeedBarShowing() const;
    void setSpeedBarShowing(bool showing);
    // The application's message on the status line (Host::message); statusShown
    // tells of each, the same text again too, which the status bar does not.
    void showStatus(const std::string& text);
    // Clears the application's message, if it is still the one shown.
    void clearApplicationMessage();
    QString statusText() const;
    QString codeStringText() const;

    // Restores the geometry of the last run (QSettings) and saves it again on close;
    // without a saved one the window keeps the size that fits the screen. Then shows.
    void showRemembered();
    // Tile or Cascade the windows, from wherever the area is scrolled to.
    void arrangeWindows(bool cascade);
    // Shows or hides the line that says how to go on when no window is open.
    void updateEmptyHint(bool empty);
    void debugBreak();

    // Adds one recorded entry to a Qt menu (a popup or the bar itself), before
    // `before` (nullptr: at the end); answers the action added.
    QAction* addEntry(QWidget* menu, const MenuEntry& entry, QAction* before = nullptr);
    // A user's close of a form window (its title-bar button) goes through the host.
    void installCloseFilter(QMdiSubWindow* sub);

    // Names the window after the application: the "name" of the folder's
    // application.json, else startTitle (the title of the form it starts with); and
    // gives it the application's icon: the file that "icon" names in the folder, or
    // icon.svg or icon.png there. Without either the window keeps menudesk's own.
    void identifyApplication(const QString& startTitle);

    // The finder (Ctrl+K, Window › Find Item…): opens it over the desktop with the
    // items the current bar shows enabled.
    void openFinder();
    Finder* finder() const { return m_finder; }
    FinderState& finderState();
    QAction* findAction() const { return m_findAction; }
    // The items a user can choose from the current bar, in the bar's order.
    std::vector<FinderItem> choosableItems();
    // Runs an item as a menu choice of it does, and counts it as used.
    void runItem(const FinderItem& item);
    void setFavourite(const QString& path, bool favourite);

signals:
    void statusShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void customEvent(QEvent* event) override;
    // Closing the desktop ends the host: the forms get their close events first.
    void closeEvent(QCloseEvent* event) override;

private:
    friend class LazyMenu;
    void chooseLater(std::int16_t id);
    void fitToScreen();
    void openMenuBar();
    void leaveMenuBar();
    void clearMenuBar();
    // The bar widget itself, without making an owed bar.
    QMenuBar* shownBar() const { return QMainWindow::menuBar(); }
    void standInOwnTitles();
    void buildOwnMenu();
    void makeOwedMenu();
    void postOwedMenu();
    void addDesignMenu(QMenuBar* bar, QAction* before = nullptr);
    void bindKeys(const std::vector<MenuEntry>& entries);
    void fillWindowList(QMenu* menu);
    QAction* addSignOut(QMenu* menu);
    void addSignOutToFile();
    void updateEditActions();
    void updateSpeedBarActions();
    void addFileList(QMenu* menu, const QString& suffix, std::function<void(const std::string&)> open);
    void buildSpeedBar();
    void updateFavouritesBar();
    void noteChosen(const QAction* action);
    void offerStar(QMenu* menu, QAction* action, const QPoint& globalAt);
    void placeFindItem();
    QAction* commandAction(const QString& text, std::int16_t id, QObject* parent, std::int16_t attributes = MenuEnabled);

    HostPrivate& m_host;
    QMdiArea* m_mdi = nullptr;
    QToolBar* m_speedBar = nullptr;
    QLabel* m_emptyHint = nullptr;
    QLabel* m_codeLabel = nullptr;
    QLabel* m_userLabel = nullptr;
    QPointer<QAction> m_signOut;
    // The application bar shown, and the ids of its enabled items, gathered on the
    // first choice after it shows.
    std::shared_ptr<const std::vector<MenuEntry>> m_shownEntries;
    std::optional<std::vector<bool>> m_offeredIds; // by id - UserMenu
    bool m_applicationMenu = false;
    bool m_ownMenuOwed = false;   // the desktop's own bar is shown, but not yet made
    bool m_ownMenuPosted = false; // and the event loop will make it
    bool m_drawn = false;         // the window has been exposed on the screen
    bool m_signOutShown = false;  // whether the own bar's File › Sign Out shows
    std::function<void()> m_designMenu;
    std::function<void(std::int16_t)> m_choiceShown;
    bool m_remembersGeometry = false;
    bool m_constructed = false;
    bool m_destroying = false;
    bool m_altAlone = false; // Alt is down and no other key came since
    std::optional<std::string> m_codeString;
    QString m_applicationMessage;
    std::vector<QPointer<QAction>> m_keyActions;    // the application bar's bound keys
    std::map<std::int16_t, QString> m_commandHints; // commandAction's status texts, by id
    std::vector<QPointer<QAction>> m_editActions;   // the desktop's own Edit items and buttons
    std::vector<QPointer<QAction>> m_speedBarItems; // checkable items showing the speed bar's state
    std::unique_ptr<FinderState> m_finderState;
    QString m_finderUser; // whose lists m_finderState keeps
    Finder* m_finder = nullptr;
    QAction* m_findAction = nullptr;
    QAction* m_closeFormKey = nullptr;
    QMenu* m_starMenu = nullptr;
    QStyle* m_barStyle = nullptr;  // the menu bar's: a title the keyboard highlights shows
    QStyle* m_menuStyle = nullptr; // the application's popups: the highlight stops on disabled items
    QAction* m_favouritesStart = nullptr;                 // the speed bar's Favourites section
    std::vector<QPointer<QAction>> m_favouriteButtons;
};

} // namespace host
