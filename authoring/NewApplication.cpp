/*
 * Makes a folder that runs as a new application. The entry point refuses a folder with anything in
 * it, writes a small menu table into a new SQLite database there, then saves the texts held here
 * as constants. The form, the scripts and the menu rows refer to each other by name, so a name
 * changed in one must change in the others. The first failure is returned as text, and an empty
 * string means success.
 */
#include "NewApplication.h"

#include "MenuRules.h"
#include "MenuText.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sqlite3.h>

namespace {

// The launcher's code is a script of its own name: "LAUNCHER" is the compiled
// launcher of the sample, which a form's code of that name would run instead.
constexpr const char* kLauncherForm = R"({
  "title": "Launcher",
  "code": "START",
  "page": {
    "width": 6135, "height": 2400,
    "objects": [
      { "type": "text", "name": "txtIntro", "x": 330, "y": 225, "width": 5385, "height": 975,
        "text": "Your application starts here. Its menu bar comes from the table MENU: change it with menudesk design." },
      { "type": "button", "name": "btnClose", "x": 3510, "y": 1500, "width": 1965, "height": 480,
        "label": { "text": "Close", "x": 697, "y": 97, "width": 570, "height": 285 } }
    ]
  }
}
)";

// The form's "code" value START picks this script, and the prefix of btnClose_pushButton is the
// name of the form's button. In menuAction an id equal to UserMenu stays with the host, while
// UserMenuMax itself still goes to the library.
constexpr const char* kLauncherScript = R"(// START: the code of LAUNCHER.form. It builds the menu bar from the table MENU
// through the menu library "MENU" and hands each of the application's items to it.
var menu = new Library();
var tcMenu = new TCursor();

function open(event) {
    if (event.isPreFilter())
        return;
    if (!menu.open("MENU") || !tcMenu.open("MENU")) {
        msgStop("System Error", "Cannot open the menu: " + errorMessage());
        return;
    }
    // The code string of the user: rows with a security code show to those who hold it.
    menu.call("lBuildMenu", tcMenu, "");
}

// Menu choices reach the form in front first: the application's items go to the menu
// library, the host's own commands (ids below UserMenu) stay with the host.
function menuAction(event) {
    if (event.isPreFilter())
        return;
    if (event.id() > UserMenu && event.id() <= UserMenuMax)
        menu.call("HandleMenu", event.id());
}

function btnClose_pushButton(event) {
    self.close();
}
)";

// The function name Hello and the file name STARTER.js must match "Param" and "Lib" in the first
// row of firstMenu, or that item has nothing to run.
constexpr const char* kLibraryScript = R"(// STARTER: a library of this application, written as a script. A menu row with
// "Exec" "Method", "Lib" "STARTER" and "Param" the name of one of its functions runs
// that function. The host's objects are described in menudesk's docs/scripting.md.

function Hello() {
    msgInfo("Hello", "This item runs the function Hello of STARTER.js.");
}
)";

constexpr const char* kReadme = R"(# A menudesk application

- `tables.db`: the application's tables; the table MENU is its menu bar.
- `LAUNCHER.form` and `START.js`: the form that opens first; its code builds the bar.
- `STARTER.js`: a library; the item File › Hello runs its function Hello.

Run it:       menudesk --work .
Design menus: menudesk design --work .
Check them:   menudesk check --work .
)";

// QSaveFile writes to a temporary file and puts it in place of path only on commit, so a failed or
// short write leaves no partial file under that name. error is touched only on failure.
bool writeFile(const QString& path, const char* text, QString& error)
{
    QSaveFile file(path);
    const QByteArray bytes(text);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = "cannot write " + path + ": " + file.errorString();
        return false;
    }
    return true;
}

MenuText firstMenu()
{
    MenuText table;
    table.fields = menu::menuFieldNames();
    for (const std::string& field : table.fields)
        table.types.push_back(menu::isNumberFieldName(field) ? "REAL" : "TEXT");
    const auto row = [&](std::vector<MenuText::Value> values) {
        values.resize(table.fields.size());
        table.rows.push_back({ 0, std::move(values) });
    };
    // Parent, Item, Parent order, Item order, Host constant, Initial state, Accelerator
    // keys, Exec, Multi_Instance?, Security, Lib, Param, Menu tag.
    row({ "&File", "&Hello", "1", "1", {}, {}, "Ctrl+H", "Method", {}, {}, "STARTER", "Hello", "1" });
    row({ "&File", "Separator", "1", "2" });
    row({ "&File", "E&xit", "1", "3", "MenuFileExit" });
    // Puts the popup under "Main": its Item is the Parent of the three rows above, so the
    // spellings must match, ampersand included.
    row({ "Main", "&File", "2", "1" });
    return table;
}

} // namespace

QString makeApplication(const QString& folder)
{
    QDir dir(folder);
    // Hidden and system entries count, so a folder holding just a dotfile is refused. A folder
    // that does not exist passes and is made next.
    if (dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return folder + " is not empty: a new application needs a folder of its own";
    if (!QDir().mkpath(folder))
        return "cannot make the folder " + folder;
    QString error;
    const QString database = dir.filePath("tables.db");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        // SQLite can give a handle even when opening fails, so it still has to be closed, and its
        // message must be read before that. Closing null does nothing.
        error = "cannot make " + database + ": " + QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return error;
    }
    try {
        writeMenuTable(db, firstMenu());
    } catch (const std::exception& failure) {
        error = "cannot write " + database + ": " + QString::fromStdString(failure.what());
    }
    // The close stands first in the condition so that it runs after a failed write too; its own
    // failure is reported only when there is no earlier cause to keep.
    if (sqlite3_close(db) != SQLITE_OK && error.isEmpty())
        error = "cannot close " + database;
    if (!error.isEmpty())
        return error;
    if (!writeFile(dir.filePath("LAUNCHER.form"), kLauncherForm, error) || !writeFile(dir.filePath("START.js"), kLauncherScript, error)
        || !writeFile(dir.filePath("STARTER.js"), kLibraryScript, error) || !writeFile(dir.filePath("README"), kReadme, error))
        return error;
    return {};
}
