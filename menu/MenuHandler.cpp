// HandleMenu: carrying out the chosen application item.
#include "MenuLibrary.h"

#include "host/Constants.h"
#include "host/DynArray.h"
#include "host/Host.h"
#include "host/Library.h"

namespace menu {

using namespace host;

void MenuLibrary::HandleMenu(std::int16_t nChoice)
{
    // Tag 2000 (id UserMenuMax) is a valid item too, so that no shown item is dead.
    if (!(nChoice > UserMenu && nChoice <= UserMenuMax))
        return;

    bool lContinue = true;
    std::string aErrMsg;
    DynArray<std::string> dyM;

    tcGlobalMenu.switchIndex("Parent-Item-Order");
    // The first row of this tag in index order that the last build's code string
    // shows: a row hidden from the user is never carried out.
    const double nTag = nChoice - UserMenu;
    bool lFound = tcGlobalMenu.locate("Menu tag", nTag);
    bool lHidden = false;
    try {
        while (lFound && !isVisibleTo(tcGlobalMenu["Security"], aBuiltSecurity)) {
            lHidden = true;
            lFound = tcGlobalMenu.locateNext("Menu tag", nTag);
        }
    } catch (const Failure& failure) {
        lFound = false;
        lHidden = false;
        aErrMsg = failure.message();
        lContinue = false;
    }
    if (lContinue && !lFound) {
        aErrMsg = lHidden ? "This item is not available with your security code" : "Cannot locate this item in menu table";
        // A table that could not be read says why (a server out of reach names itself).
        if (host().errorCode() != ErrorCode::NoCurrentRecord)
            aErrMsg = host().errorMessage();
        lContinue = false;
    }
    if (lContinue && !tcGlobalMenu.copyToArray(dyM)) {
        aErrMsg = "Cannot copy menu item to array.";
        lContinue = false;
    }

    if (lContinue) {
        try {
            const std::string& aExec = dyM.at("Exec");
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

    if (!aErrMsg.empty())
        host().msgStop("Menu Handler Error", aErrMsg + "\n Item: " + std::to_string(nChoice));
}

} // namespace menu
