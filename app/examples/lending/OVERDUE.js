// OVERDUE: the loans still out past their due date, earliest first, in a grid.
var shared = new Library();
shared.open("FORMS");

function menuAction(event) {
    if (!event.isPreFilter() && event.id() > UserMenu && event.id() <= UserMenuMax)
        shared.call("forwardChoice", event.id());
}
