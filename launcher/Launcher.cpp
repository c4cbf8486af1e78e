/*
 * Connects a form's events to a menu library and a cursor on the menu table. open() needs both
 * libUtil and tcMenu before it can build the menu; the rebuild button and menu choices then work
 * through those same members. aUserCodes() supplies the codes for the first build, the field's
 * starting value and the key check alike.
 */
#include "Launcher.h"

#include "host/Constants.h"
#include "host/Host.h"
#include "host/Text.h"

namespace launcher {

using namespace host;

namespace {
// What the launcher uses of the library "MENU".
constexpr Declared<void(std::int16_t)> HandleMenu { "HandleMenu" };
constexpr Declared<bool(TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
}

Launcher::Launcher(Host& host)
    : FormCode(host)
    , libUtil(host)
    , tcMenu(host)
{
    onOpen("fldSecurity", [this](Event& event) { fldSecurityOpen(event); });
    onKeyChar("fldSecurity", [this](KeyEvent& event) { fldSecurityKeyChar(event); });
    onPushButton("btnClose", [this](Event&) { self().close(); });
    onPushButton("btnRebuild", [this](Event&) {
        libUtil.call(lBuildMenu, tcMenu, objectValue("fldSecurity"));
    });
}

void Launcher::open(Event&)
{
    if (!libUtil.open("MENU")) {
        host().msgStop("System Error", "Cannot open utility library. Hit OK to close window.");
        self().close();
        return;
    }
    if (!tcMenu.open("MENU")) {
        host().msgStop("System Error", "Cannot open menu table. Hit OK to close window.");
        self().close();
        return;
    }
    libUtil.call(lBuildMenu, tcMenu, aUserCodes());
}

std::string Launcher::aUserCodes() const
{
    // A signed-in user without codes yields an empty string, not "ABC".
    const User* user = host().signedInUser();
    return user ? user->codes : std::string("ABC");
}

void Launcher::close(Event& event)
{
    if (event.isPreFilter())
        return;
    // open() may have given up before the table was opened.
    if (tcMenu.isAssigned())
        tcMenu.close();
}

void Launcher::menuAction(MenuEvent& event)
{
    if (!event.isPreFilter())
        return;
    const std::int16_t iChoice = event.id();
    // UserMenu itself takes the default path; UserMenu + 1 up to and including UserMenuMax go to
    // the library.
    if (iChoice > UserMenu && iChoice <= UserMenuMax)
        libUtil.call(HandleMenu, iChoice);
    else
        event.doDefault();
}

void Launcher::fldSecurityOpen(Event& event)
{
    event.doDefault();
    setObjectValue("fldSecurity", aUserCodes());
}

void Launcher::fldSecurityKeyChar(KeyEvent& event)
{
    event.setChar(upper(event.character()));
    const std::string& aChar = event.character();
    const std::string aCodes = aUserCodes();
    // The size test is needed because find() alone would accept "AB" within "ABC". With codes
    // "AC", a typed "b" is "B" by now and is refused, while a blank passes.
    if (!isBlank(aChar) && !(aChar.size() == 1 && aCodes.find(aChar) != std::string::npos)) {
        if (!host().signedInUser())
            host().message("Please enter either A, B, or C");
        else if (aCodes.empty())
            host().message("You hold no security code: leave the field blank");
        else
            host().message("Please enter one of your security codes: " + aCodes);
        host().beep();
        event.disableDefault();
    }
}

} // namespace launcher
