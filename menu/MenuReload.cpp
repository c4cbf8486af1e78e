// Live reload: the bar built anew when the menu table changes under a running desktop.
#include "MenuLibrary.h"

#include "host/Host.h"

namespace menu {

using namespace host;

MenuLibrary::~MenuLibrary()
{
    if (!aWatchedTable.empty())
        host().unwatchTable(aWatchedTable);
}

void MenuLibrary::watchMenuTable(const std::string& aTable)
{
    if (aTable == aWatchedTable)
        return;
    if (!aWatchedTable.empty())
        host().unwatchTable(aWatchedTable);
    // A database that cannot be watched still has its bar: it just does not reload.
    aWatchedTable = host().watchTable(aTable, [this] { menuTableChanged(); }) ? aTable : std::string();
}

void MenuLibrary::menuTableChanged()
{
    // A fresh cursor reads the table as it is now: its fields and indexes too.
    TCursor tcMenu(host());
    if (!tcMenu.open(aWatchedTable)) {
        host().msgStop("Error", "The menu table changed but cannot be read: " + host().errorMessage());
        return;
    }
    // A table that no longer builds keeps the bar that is shown: the builder has said why.
    if (lBuildMenu(tcMenu, aBuiltSecurity))
        host().message("The menu table changed: the menu was rebuilt.");
}

} // namespace menu
