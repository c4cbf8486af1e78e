// DESK: the lending desk's launcher. It builds the menu for the role signed in,
// through the menu library "MENU", and hands each application item to HandleMenu.
var menu = new Library();
var tcMenu = new TCursor();
var roles = { A: "Clerk", B: "Manager", C: "Administrator" };

function open(event) {
    if (event.isPreFilter())
        return;
    if (!menu.open("MENU") || !tcMenu.open("MENU")) {
        msgStop("System Error", "Cannot open the menu. Hit OK to close window.");
        self.close();
        return;
    }
    self.setObjectValue("fldRole", "A");
    signIn("A");
}

function signIn(role) {
    if (!roles[role]) {
        msgStop("Lending Desk", "Type A, B or C to sign in.");
        return;
    }
    if (menu.call("lBuildMenu", tcMenu, role))
        self.setObjectValue("txtSignedIn", "Signed in as " + roles[role] + ".");
}

function btnSignIn_pushButton(event) { signIn(self.objectValue("fldRole")); }
function btnClose_pushButton(event) { self.close(); }

// One letter only: the role replaces what the field holds.
function fldRole_keyChar(event) {
    var c = event.char().toUpperCase();
    if (!roles[c]) {
        message("Please enter either A, B, or C");
        beep();
        event.disableDefault();
        return;
    }
    event.disableDefault();
    self.setObjectValue("fldRole", c);
}

function menuAction(event) {
    if (!event.isPreFilter())
        return;
    if (event.id() > UserMenu && event.id() <= UserMenuMax)
        menu.call("HandleMenu", event.id());
    else
        event.doDefault();
}

function close(event) {
    if (!event.isPreFilter() && tcMenu.isAssigned())
        tcMenu.close();
}
