/*
 * Hands the host one factory per name, so nothing is built here: each factory makes a new object
 * when the host calls it and gives up its ownership. Both desktop runs call this right after
 * making the host, before the startup form opens.
 */
#include "Deliverables.h"

#include "AuxLibrary.h"
#include "Launcher.h"
#include "MenuIdentity.h"
#include "MenuLibrary.h"
#include "SampleForm.h"
#include "host/Host.h"

void registerDeliverables(host::Host& host)
{
    // The desktop's own File › Open Form offers a signed-in user what the menu's rows do.
    host.registerFormsShownTo(menu::formsShownTo);
    host.registerLibrary("MENU", [](host::Host& h) { return std::make_unique<menu::MenuLibrary>(h); });
    host.registerLibrary("AUXLIB", [](host::Host& h) { return std::make_unique<auxlib::AuxLibrary>(h); });
    host.registerFormCode("LAUNCHER", [](host::Host& h) { return std::make_unique<launcher::Launcher>(h); });
    // FORMA and FORMB share one class, but each call makes an object of its own.
    host.registerFormCode("FORMA", [](host::Host& h) { return std::make_unique<forms::SampleForm>(h); });
    host.registerFormCode("FORMB", [](host::Host& h) { return std::make_unique<forms::SampleForm>(h); });
}
