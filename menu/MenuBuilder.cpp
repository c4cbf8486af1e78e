// lGetMenuTable and lBuildMenu: the menu table turned into the menu bar.
#include "MenuLibrary.h"

#include "ItemHints.h"

#include "host/Constants.h"
#include "host/DynArray.h"
#include "host/Host.h"
#include "host/Menu.h"
#include "host/Text.h"

namespace menu {

using namespace host;

MenuLibrary::MenuLibrary(Host& host)
    : LibraryCode(host)
    , tcGlobalMenu(host)
{
    declare("lGetMenuTable", &MenuLibrary::lGetMenuTable);
    declare("lBuildMenu", &MenuLibrary::lBuildMenu);
    declare("HandleMenu", &MenuLibrary::HandleMenu);
    declare("aFormLoader", &MenuLibrary::aFormLoader);
    declare("CloseAll", &MenuLibrary::CloseAll);
}

bool isVisibleTo(const std::string& aRowSecurity, const std::string& aUserSecurity)
{
    return isBlank(aRowSecurity) || containsIgnoreCase(aUserSecurity, aRowSecurity);
}

bool MenuLibrary::lGetMenuTable(TCursor& tcMenu)
{
    if (!tcMenu.attach(tcGlobalMenu)) {
        host().msgInfo("System Error", "Could not open menu table.");
        return false;
    }
    return true;
}

namespace {

std::int16_t menuAttributes(const std::string& aInitState)
{
    if (aInitState.empty())
        return MenuEnabled;
    // C (checked) is accepted and sets nothing: there is no check-mark attribute.
    std::int16_t iMenuAttrib = 0;
    if (containsIgnoreCase(aInitState, "D"))
        iMenuAttrib += MenuDisabled;
    if (containsIgnoreCase(aInitState, "G"))
        iMenuAttrib += MenuGrayed;
    if (containsIgnoreCase(aInitState, "H"))
        iMenuAttrib += MenuHiLited;
    return iMenuAttrib;
}

// The id of an application item. A tag must be a whole number from 1 to
// UserMenuMax - UserMenu: a lower one would reach the ids of the host's commands.
std::int16_t applicationId(Host& host, const std::string& aTag)
{
    const std::int32_t tag = longInt(aTag);
    if (tag < 1 || tag + UserMenu > UserMenuMax)
        host.fail(ErrorCode::ConversionFailed, "Menu tag " + aTag + " is out of range.");
    return std::int16_t(tag + UserMenu);
}

} // namespace

bool MenuLibrary::lBuildMenu(TCursor& tcMenu, const std::string& aUserSecurity)
{
    if (!tcGlobalMenu.attach(tcMenu) || !tcMenu.switchIndex("Parent-Item-Order")) {
        host().msgStop("Error", "Unable to use " + tcMenu.tableName() + "->Parent-Item-Order index.");
        return false;
    }

    Menu mnuMain(host());
    DynArray<PopUpMenu> dyMenus;
    try {
        // Every field the scan reads, looked up once: a table that lacks one is
        // refused before anything is built.
        const int fParent = tcMenu.fieldNo("Parent");
        const int fItem = tcMenu.fieldNo("Item");
        const int fConstant = tcMenu.fieldNo("P4W constant");
        const int fState = tcMenu.fieldNo("Initial state");
        const int fKeys = tcMenu.fieldNo("Accelerator keys");
        const int fSecurity = tcMenu.fieldNo("Security");
        const int fTag = tcMenu.fieldNo("Menu tag");
        const ItemHints hints(tcMenu);

        tcMenu.scan([&] {
            if (!isVisibleTo(tcMenu.value(fSecurity), aUserSecurity))
                return;
            const std::string aParent = tcMenu.value(fParent);
            const std::string aItem = tcMenu.value(fItem);

            if (const PopUpMenu* popup = dyMenus.find(aItem)) {
                if (upper(aParent) == "MAIN") {
                    mnuMain.addPopUp(aItem, *popup);
                } else {
                    dyMenus[aParent].addPopUp(aItem, *popup);
                }
                return;
            }

            const std::string aKind = upper(aItem);
            if (aKind == "SEPARATOR") {
                dyMenus[aParent].addSeparator();
                return;
            }
            if (aKind == "BAR") {
                dyMenus[aParent].addBar();
                return;
            }
            if (aKind == "BREAK") {
                dyMenus[aParent].addBreak();
                return;
            }

            const std::string aKeys = tcMenu.value(fKeys);
            const std::string aText = isBlank(aKeys) ? aItem : aItem + "\t    " + aKeys;
            const std::string aState = tcMenu.value(fState);
            const std::int16_t iMenuAttrib = menuAttributes(aState);
            const std::string aTag = tcMenu.value(fTag);
            try {
                const std::string aConstant = tcMenu.value(fConstant);
                const std::int16_t iId = isBlank(aConstant) ? applicationId(host(), aTag)
                                                            : constantNameToValue(aConstant);
                dyMenus[aParent].addText(aText, iMenuAttrib, iId, hints.forCurrentRow(iMenuAttrib, aState, !isBlank(aConstant)));
            } catch (const Failure&) {
                host().msgStop("Developer Error!", "Invalid constant or tag: " + aTag);
            }
        });
    } catch (const Failure& failure) {
        // A missing field or an unreadable table: nothing is shown.
        host().msgStop("Error", failure.message());
        return false;
    }

    mnuMain.show(aUserSecurity);
    aBuiltSecurity = aUserSecurity;
    watchMenuTable(tcMenu.tableName());
    return true;
}

} // namespace menu
