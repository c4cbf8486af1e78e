// FORMS: what the lending desk's forms share, as a library. Any form in front hands
// the menu's items to the menu library, so that the menu works whatever is in front.
var menu = new Library();

function forwardChoice(id) {
    if (!menu.isAssigned() && !menu.open("MENU"))
        throw new Error("The menu library cannot be opened.");
    menu.call("HandleMenu", id);
}

// The member's name, or "" for a number no member has.
function memberName(memberId) {
    var members = new TCursor();
    members.open("members");
    return members.locate("Member id", memberId) ? members.value("Name") : "";
}
