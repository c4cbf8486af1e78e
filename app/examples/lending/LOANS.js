// LOANS: the loans, one at a time, bound to the table "loans" (PgUp/PgDn, Ctrl+N a
// new loan, Ctrl+S saves, Esc undoes). A book is "Out" while a loan of it is open
// and "In" once the loan has its return date: the save event writes the book's
// state with the loan, in the save's one transaction, so that neither is saved
// without the other. A loan's book is not changed here: return it, and lend the
// other book.
var shared = new Library();
shared.open("FORMS");

function menuAction(event) {
    if (!event.isPreFilter() && event.id() > UserMenu && event.id() <= UserMenuMax)
        shared.call("forwardChoice", event.id());
}

function save(event) {
    var books = new TCursor();
    books.open("books");
    // The loan's table has checked the book: a failure here is the table's own.
    if (!books.locate("Book id", Number(self.objectValue("cmbBook")))) {
        event.setErrorCode(errorCode() || 1);
        return;
    }
    var status = self.objectValue("fldReturned") === "" ? "Out" : "In";
    if (books.value("Status") !== status && !(books.setValue("Status", status) && books.postRecord()))
        event.setErrorCode(errorCode());
}
