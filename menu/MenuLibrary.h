#pragma once

#include "MenuRules.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    // The row a choice of this id carries out, as HandleMenu finds it: its Parent, a
    // tab and its Item; empty when there is none (errorMessage() says why).
    std::string aRowOfChoice(std::int16_t nChoice);

private:
    std::string aOpenForm(const std::string& aFile, const std::string& aTitle);
    // With a signed-in user: whether the code string holds only the user's letters;
    // a box and the refusal log otherwise.
    bool lPermitted(const std::string& aUserSecurity);
    // Whether the row of a choice, where tcGlobalMenu stands, is one the last build
    // shows, enabled; the error text and the refusal log otherwise.
    bool lOffered(std::int16_t nChoice, std::string& aErrMsg);
    // Moves tcGlobalMenu to the row of a choice; false with the error text otherwise.
    bool locateChoice(std::int16_t nChoice, std::string& aErrMsg);
    // Live reload: after a build, a change of the menu table rebuilds the bar from
    // the same table with the same code string.
    void watchMenuTable(const std::string& aTable);
    void menuTableChanged();
    std::string aWatchedTable;
    // The security code string of the last build: a reload builds with it again.
    std::string aBuiltSecurity;

    // Library variables.
    host::TCursor tcGlobalMenu;
    // What the last build showed: for each application id on the bar, the row it came
    // from, so that a shown item runs its own row. Where the last build failed, why.
    std::vector<int> m_shownRows; // MenuAssembly::shownRows(), into m_shownKeys
    std::shared_ptr<const std::vector<RowKey>> m_shownKeys;
    // The status texts of the shown bar's items, which its actions ask for (they hold
    // it weakly: a bar replaced, or the library gone, leaves them none).
    std::shared_ptr<const host::HintSource> m_shownHints;
    std::string m_tableFault;
    int m_stateField = -1; // "Initial state" in the last build's table, for lOffered
};

} // namespace menu
