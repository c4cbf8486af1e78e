// CloseAll: closing the application down without ending the host.
#include "MenuLibrary.h"

#include "host/DynArray.h"
#include "host/Form.h"
#include "host/Host.h"
#include "host/Text.h"

namespace menu {

using namespace host;

void MenuLibrary::CloseAll()
{
    Array<std::string> ayWin;

    // The titles are gathered into an array before any report is closed, so closing one does not
    // disturb the list being walked; a title that no longer attaches is passed over.
    host().enumReportNames(ayWin);
    for (const std::string& aTitle : ayWin) {
        Report rCrntReport(host());
        if (rCrntReport.attach(aTitle))
            rCrntReport.close();
    }

    host().enumFormNames(ayWin);
    for (const std::string& aTitle : ayWin) {
        // The Launcher, in any letter case, is kept open here: it is closed last, after the menu
        // table, speed bar and passwords.
        if (equalsIgnoreCase(aTitle, "Launcher"))
            continue;
        Form fCrntForm(host());
        if (fCrntForm.attach(aTitle))
            fCrntForm.close();
    }

    if (tcGlobalMenu.isAssigned())
        tcGlobalMenu.close();
    if (!host().isSpeedBarShowing())
        host().showSpeedBar();
    host().removeAllPasswords();

    Form fLauncher(host());
    if (!fLauncher.attach("Launcher"))
        host().msgInfo("System Error", "Cannot find Launcher window.");
    else
        fLauncher.close();
}

} // namespace menu
