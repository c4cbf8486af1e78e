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

bool isVisibleTo(std::string_view aRowSecurity, std::string_view aUserSecurity)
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

std::int16_t menuAttributes(std::string_view aInitState)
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
std::int16_t applicationId(Host& host, std::string_view aTag)
{
    const std::int32_t tag = longInt(aTag);
    if (tag < 1 || tag + UserMenu > UserMenuMax)
        host.fail(ErrorCode::ConversionFailed, "Menu tag " + std::string(aTag) + " is out of range.");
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

        // Fields are read as views in place; a row costs a string only where the
        // menu keeps one.
        std::string aParent;
        PopUpMenu* parentMenu = nullptr; // dyMenus[aParent], for the rows that follow it
        std::string aItem;
        std::vector<int> fields { fParent, fItem, fConstant, fState, fKeys, fSecurity, fTag };
        const std::vector<int> hintFields = hints.fields();
        fields.insert(fields.end(), hintFields.begin(), hintFields.end());
        tcMenu.scan(fields, [&] {
            if (!isVisibleTo(tcMenu.valueView(fSecurity), aUserSecurity))
                return;
            const std::string_view vParent = tcMenu.valueView(fParent);
            if (!parentMenu || vParent != aParent) {
                aParent.assign(vParent);
                parentMenu = nullptr;
            }
            const auto parent = [&]() -> PopUpMenu& {
                if (!parentMenu)
                    parentMenu = &dyMenus[aParent];
                return *parentMenu;
            };
            aItem.assign(tcMenu.valueView(fItem));

            if (const PopUpMenu* popup = dyMenus.find(aItem)) {
                if (equalsIgnoreCase(aParent, "MAIN")) {
                    mnuMain.addPopUp(aItem, *popup);
                } else {
                    parent().addPopUp(aItem, *popup);
                }
                return;
            }

            if (equalsIgnoreCase(aItem, "SEPARATOR")) {
                parent().addSeparator();
                return;
            }
            if (equalsIgnoreCase(aItem, "BAR")) {
                parent().addBar();
                return;
            }
            if (equalsIgnoreCase(aItem, "BREAK")) {
                parent().addBreak();
                return;
            }

            const std::string_view aKeys = tcMenu.valueView(fKeys);
            std::string aText = aItem;
            if (!isBlank(aKeys))
                aText.append("\t    ").append(aKeys);
            const std::string aState(tcMenu.valueView(fState));
            const std::int16_t iMenuAttrib = menuAttributes(aState);
            const std::string_view aTag = tcMenu.valueView(fTag);
            try {
                const std::string_view aConstant = tcMenu.valueView(fConstant);
                const std::int16_t iId = isBlank(aConstant) ? applicationId(host(), aTag)
                                                            : constantNameToValue(aConstant);
                parent().addText(std::move(aText), iMenuAttrib, iId,
                                 hints.forCurrentRow(iMenuAttrib, aState, !isBlank(aConstant)));
            } catch (const Failure&) {
                host().msgStop("Developer Error!", "Invalid constant or tag: " + std::string(aTag));
            }
        });
    } catch (const Failure& failure) {
        // A missing field or an unreadable table: nothing is shown.
        host().msgStop("Error", failure.message());
        return false;
    }

    mnuMain.show(aUserSecurity);
    aBuiltSecurity = aUserSecurity;
    return true;
}

} // namespace menu
