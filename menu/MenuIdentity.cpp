// What the signed-in user may have of the menu: a build only for the user's own
// letters, a choice only of an item the last build shows enabled, and the forms that
// the user's rows open.
#include "MenuIdentity.h"
#include "MenuLibrary.h"

#include "host/Constants.h"
#include "host/Host.h"
#include "host/Text.h"

namespace menu {

using namespace host;

namespace {

// The first character of a code string that is no letter of the user's codes (a
// blank carries none); 0 when there is none.
char letterBeyond(const std::string& aUserSecurity, const std::string& aUserCodes)
{
    for (const char c : aUserSecurity)
        if (c != ' ' && !containsIgnoreCase(aUserCodes, std::string(1, c)))
            return c;
    return 0;
}

} // namespace

bool MenuLibrary::lPermitted(const std::string& aUserSecurity)
{
    const User* user = host().signedInUser();
    if (!user)
        return true;
    if (const char c = letterBeyond(aUserSecurity, user->codes)) {
        host().recordRefusal("menu for the code string \"" + aUserSecurity + "\"");
        host().msgStop("Security", "The security code string \"" + aUserSecurity + "\" holds " + std::string(1, c)
                           + ", which is not one of your codes (" + (user->codes.empty() ? "none" : user->codes)
                           + "). The menu stays as it was.");
        return false;
    }
    return true;
}

bool MenuLibrary::lOffered(std::int16_t nChoice, std::string& aErrMsg)
{
    const std::size_t slot = std::size_t(nChoice - UserMenu - 1);
    // A bar built for someone else (before a Sign Out) shows nothing to this user.
    const User* user = host().signedInUser();
    const bool built = !user || !letterBeyond(aBuiltSecurity, user->codes);
    const bool shown = built && slot < m_shownRows.size() && m_shownRows[slot] >= 0;
    bool enabled = false;
    if (shown) {
        enabled = m_stateField >= 0 && !(menuAttributes(tcGlobalMenu.valueView(m_stateField)) & (MenuDisabled | MenuGrayed));
    }
    if (shown && enabled)
        return true;
    aErrMsg = shown ? "This item is disabled." : "This item is not on your menu.";
    host().recordRefusal("item " + std::to_string(nChoice) + " (" + tcGlobalMenu["Parent"] + ", " + tcGlobalMenu["Item"] + ")");
    return false;
}

std::vector<std::string> formsShownTo(Host& host, const std::string& aUserSecurity)
{
    TCursor tcMenu(host);
    if (!tcMenu.open("MENU") || !tcMenu.switchIndex(kOrderIndex))
        throw Failure(host.errorCode(), host.errorMessage());
    const MenuFields fields = menuFields(tcMenu);
    MenuAssembly assembly(host, tcMenu.tableName(), aUserSecurity, MenuAssembly::Output::RowsOnly);
    std::vector<std::string> files; // of each row that opens a form; empty for the others
    tcMenu.scan([&] {
        const MenuRowView row = readRowView(tcMenu, fields);
        std::string aFile;
        if (tcMenu.value(fields.exec) == "Form" && !(menuAttributes(row.state) & (MenuDisabled | MenuGrayed)))
            aFile = std::string(splitFormParam(tcMenu.value(fields.param)).file);
        assembly.addRow(row);
        files.push_back(std::move(aFile));
    });
    const std::vector<bool> onBar = assembly.rowsOnBar();
    std::vector<std::string> forms;
    for (std::size_t i = 0; i < files.size() && i < onBar.size(); ++i) {
        if (!onBar[i] || files[i].empty())
            continue;
        bool known = false;
        for (const std::string& form : forms)
            known = known || equalsIgnoreCase(form, files[i]);
        if (!known)
            forms.push_back(files[i]);
    }
    return forms;
}

} // namespace menu
