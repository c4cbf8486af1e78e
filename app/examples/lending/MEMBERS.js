// MEMBERS: the members, one at a time, bound to the table "members" (PgUp/PgDn,
// Ctrl+N a new member, Ctrl+S saves, Esc undoes). A new member's number is left
// blank: the table gives the next one.
var shared = new Library();
shared.open("FORMS");

function menuAction(event) {
    if (!event.isPreFilter() && event.id() > UserMenu && event.id() <= UserMenuMax)
        shared.call("forwardChoice", event.id());
}
