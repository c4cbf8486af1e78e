#pragma once

#include "host/Library.h"
#include "host/TCursor.h"

#include <cstdint>
#include <string>

namespace menu {

// The library "MENU": builds the application's menu bar from the menu table, carries
// out the chosen items, opens forms by file name and title and closes the application
// down. Every form that opens "MENU" reaches the one shared instance, and so the
// same shared menu cursor.
class MenuLibrary : public host::LibraryCode {
public:
    explicit MenuLibrary(host::Host& host);
    ~MenuLibrary() override;

    bool lGetMenuTable(host::TCursor& tcMenu);
    bool lBuildMenu(host::TCursor& tcMenu, const std::string& aUserSecurity);
    void HandleMenu(std::int16_t nChoice);
    std::string aFormLoader(const std::string& aFormSpec, bool lMultiInstance);
    void CloseAll();

private:
    std::string aOpenForm(const std::string& aFile, const std::string& aTitle);
    // Live reload: after a build, a change of the menu table rebuilds the bar from
    // the same table with the same code string.
    void watchMenuTable(const std::string& aTable);
    void menuTableChanged();
    std::string aWatchedTable;

    // Library variables.
    host::TCursor tcGlobalMenu;
    // The security code string of the last build: the handler carries out only the
    // rows that this string lets the user see.
    std::string aBuiltSecurity;
};

// The security test of the builder and the handler: a row is visible when its code
// is blank or occurs in the user's code string, letter case ignored.
bool isVisibleTo(const std::string& aRowSecurity, const std::string& aUserSecurity);

} // namespace menu
