// MYFORM: the code of the form MYFORM.form, written as a script. Copy this file and
// the form file to start a form of your own; the form file's "code" names the script.
//
// Handlers are top-level functions, each given the event: open, close and
// menuAction for the form, and NAME_open, NAME_pushButton and NAME_keyChar for
// its object NAME. `self` is this form's own window.

var menu = new Library();   // one instance of this script for each window
var myLib = new Library();

function open(event) {
    if (event.isPreFilter())
        return;
    if (!menu.open("MENU"))
        msgStop("System Error", "Unable to open menu library.  Hit Ok to close.");
    myLib.open("MYLIB");
    self.setObjectValue("fldName", "");
}

// Menu choices reach the form in front first: hand the application's items to the
// menu library, leave the host's own commands (ids below UserMenu) to the host.
function menuAction(event) {
    if (event.isPreFilter())
        return;
    if (event.id() > UserMenu && event.id() <= UserMenuMax)
        menu.call("HandleMenu", event.id());
}

// Only letters and spaces go into the name.
function fldName_keyChar(event) {
    if (!/^[A-Za-z ]$/.test(event.char())) {
        message("Letters only, please");
        beep();
        event.disableDefault();
    }
}

function btnGreet_pushButton(event) {
    var name = self.objectValue("fldName").trim();
    if (name === "") {
        msgStop("Scripted Form", "Type a name first.");
        return;
    }
    var counts = myLib.call("countMenuRows");
    self.setObjectValue("txtAnswer", "Hello, " + name + ". The menu has " + counts.forms + " form rows.");
}

function btnClose_pushButton(event) {
    self.close();
}
