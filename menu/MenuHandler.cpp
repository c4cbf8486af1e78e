// HandleMenu: carrying out the chosen application item.
#include "MenuLibrary.h"

#include "host/Constants.h"
#include "host/DynArray.h"
#include "host/Host.h"
#include "host/Library.h"

namespace menu {

using namespace host;

bool MenuLibrary::locateChoice(std::int16_t nChoice, std::string& aErrMsg)
{
    if (!m_tableFault.empty()) {
        aErrMsg = "The menu table cannot be used: " + m_tableFault;
        return false;
    }
    tcGlobalMenu.switchIndex(kOrderIndex);
    // A shown item runs the row that put it on the bar; an id no item of the bar
    // carries runs the first row of its tag in index order.
    const std::size_t slot = std::size_t(nChoice - UserMenu - 1);
    const int shown = slot < m_shownRows.size() ? m_shownRows[slot] : -1;
    const bool lFound = shown >= 0
        ? tcGlobalMenu.locate(std::vector<std::string> { "Parent", "Item" },
                              std::vector<std::string> { (*m_shownKeys)[std::size_t(shown)].parent,
                                                         (*m_shownKeys)[std::size_t(shown)].item })
        : tcGlobalMenu.locate("Menu tag", double(nChoice - UserMenu));
    if (lFound)
        return true;
    const ErrorCode code = host().errorCode();
    // No such row, or no table since CloseAll: the item is gone. Anything else is the
    // table layer's own failure, and says more.
    aErrMsg = code == ErrorCode::NoCurrentRecord || code == ErrorCode::CursorNotAssigned
        ? "Cannot locate this item in menu table"
        : host().errorMessage();
    return false;
}

std::string MenuLibrary::aRowOfChoice(std::int16_t nChoice)
{
    std::string aErrMsg;
    if (!isApplicationId(nChoice) || !locateChoice(nChoice, aErrMsg))
        return {};
    return tcGlobalMenu["Parent"] + "\t" + tcGlobalMenu["Item"];
}

void MenuLibrary::HandleMenu(std::int16_t nChoice)
{
    // Tag 2000 (id UserMenuMax) is a valid item too, so that no shown item is dead.
    if (!(nChoice > UserMenu && nChoice <= UserMenuMax))
        return;

    bool lContinue = true;
    std::string aErrMsg;
    DynArray<std::string> dyM;

    // Only a row that the current code string shows, enabled, runs, however the
    // choice came (a script may call this with any id).
    if (!locateChoice(nChoice, aErrMsg) || !lOffered(nChoice, aErrMsg))
        lContinue = false;
    if (lContinue && !tcGlobalMenu.copyToArray(dyM)) {
        aErrMsg = "Cannot copy menu item to array.";
        lContinue = false;
    }

    if (lContinue) {
        try {
            const std::string& aExec = dyM.at("Exec");
            // The row is in dyM: while the form opens or the method runs (a box of its
            // waiting for the user), other programs may write the table.
            if (aExec == "Form" || aExec == "Method")
                tcGlobalMenu.release();
            if (aExec == "Form") {
                aErrMsg = aFormLoader(dyM.at("Param"), dyM.at("Multi_Instance?") == "Y");
            } else if (aExec == "Method") {
                const std::string& aLib = dyM.at("Lib");
                const std::string& aMethod = dyM.at("Param");
                Library libSrc(host());
                if (!libSrc.open(aLib)) {
                    aErrMsg = "Unable to open library:  " + aLib;
                } else {
                    try {
                        libSrc.execMethod(aMethod);
                    } catch (const Failure&) {
                        aErrMsg = "Unable to run " + aMethod + " in " + aLib + ".";
                    }
                    libSrc.close();
                }
            }
        } catch (const Failure& failure) {
            // A menu table without the field named.
            aErrMsg = failure.message();
        }
    }

    if (!aErrMsg.empty()) {
        tcGlobalMenu.release();
        host().msgStop("Menu Handler Error", aErrMsg + "\n Item: " + std::to_string(nChoice));
    }
}

} // namespace menu
