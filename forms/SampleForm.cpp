/*
 * Opens the MENU library with the form, then hands it menu choices through HandleMenu, so open has
 * to run before menuAction.
 */
#include "SampleForm.h"

#include "host/Constants.h"
#include "host/Host.h"

namespace forms {

using namespace host;

namespace {
constexpr Declared<void(std::int16_t)> HandleMenu { "HandleMenu" };
}

SampleForm::SampleForm(Host& host)
    : FormCode(host)
    , libUtil(host)
{
    onPushButton("btnClose", [this](Event&) { self().close(); });
}

void SampleForm::open(Event& event)
{
    if (event.isPreFilter())
        return;
    if (!libUtil.open("MENU"))
        host().msgStop("System Error", "Unable to open menu library.  Hit Ok to close.");
}

void SampleForm::menuAction(MenuEvent& event)
{
    if (event.isPreFilter())
        return;
    const std::int16_t iChoice = event.id();
    // The lower bound is exclusive and the upper inclusive: UserMenu + 1 is forwarded, UserMenu
    // itself is not; ids outside are ignored here.
    if (iChoice > UserMenu && iChoice <= UserMenuMax)
        libUtil.call(HandleMenu, iChoice);
}

} // namespace forms
