/*
 * Runs a menu's commands for leaving the system, closing windows and showing two fixed messages.
 * The constructor declares each method under its own name, which is how a command named in text
 * reaches it. Both ways of leaving ask first and then go through CloseAll; only ExitSystem goes on
 * to end the host.
 */
#include "AuxLibrary.h"

#include "host/DynArray.h"
#include "host/Form.h"
#include "host/Host.h"

namespace auxlib {

using namespace host;

AuxLibrary::AuxLibrary(Host& host)
    : LibraryCode(host)
{
    declare("ExitSystem", &AuxLibrary::ExitSystem);
    declare("QuitSystem", &AuxLibrary::QuitSystem);
    declare("DoMethodA", &AuxLibrary::DoMethodA);
    declare("DoMethodB", &AuxLibrary::DoMethodB);
    declare("CloseForm", &AuxLibrary::CloseForm);
    declare("CloseAll", &AuxLibrary::CloseAll);
}

void AuxLibrary::ExitSystem()
{
    if (host().msgQuestion("Exit To Windows?", "Do you want to exit the system?") != "Yes")
        return;
    CloseAll();
    host().exit();
}

void AuxLibrary::QuitSystem()
{
    if (host().msgQuestion("Return to the desktop?", "Do you want to quit the system and return to the desktop?") != "Yes")
        return;
    CloseAll();
}

void AuxLibrary::DoMethodA()
{
    host().msgInfo("A", "You've executed Method A in the Auxilary Library.");
}

void AuxLibrary::DoMethodB()
{
    host().msgInfo("B", "You've executed Method B in the Auxilary Library.");
}

void AuxLibrary::CloseForm()
{
    Form fCrntForm(host());
    if (fCrntForm.attach(host().getTitle()))
        fCrntForm.close();
}

void AuxLibrary::CloseAll()
{
    host().debug();

    Array<std::string> ayWin;
    host().enumReportNames(ayWin);
    // The titles are gathered before anything closes, so the loop does not walk a list that its
    // own closing changes. A title that no longer attaches is passed over.
    for (const std::string& aTitle : ayWin) {
        Report rCrntReport(host());
        if (rCrntReport.attach(aTitle))
            rCrntReport.close();
    }

    host().enumFormNames(ayWin);
    for (const std::string& aTitle : ayWin) {
        Form fCrntForm(host());
        if (fCrntForm.attach(aTitle))
            fCrntForm.close();
    }

    if (!host().isSpeedBarShowing())
        host().showSpeedBar();
    host().removeAllPasswords();
}

} // namespace auxlib
