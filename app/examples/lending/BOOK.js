// BOOK: looks a book up by its number and says whether it is on the shelf.
var shared = new Library();
shared.open("FORMS");

function menuAction(event) {
    if (!event.isPreFilter() && event.id() > UserMenu && event.id() <= UserMenuMax)
        shared.call("forwardChoice", event.id());
}

function fldBook_keyChar(event) {
    if (event.char() < "0" || event.char() > "9") {
        message("Book numbers are digits");
        event.disableDefault();
    }
}

function btnFind_pushButton(event) {
    var number = Number(self.objectValue("fldBook"));
    var books = new TCursor();
    books.open("books");
    if (self.objectValue("fldBook") === "" || !books.locate("Book id", number)) {
        msgStop("Book Lookup", "No book has the number " + self.objectValue("fldBook") + ".");
        return;
    }
    self.setObjectValue("txtTitle", books.value("Title"));
    self.setObjectValue("txtAuthor", "by " + books.value("Author") + ", shelf " + books.value("Shelf"));

    var loans = new TCursor();
    loans.open("loans");
    loans.switchIndex("Book");
    var status = "On the shelf.";
    for (var found = loans.locate("Book id", number); found; found = loans.locateNext("Book id", number)) {
        if (loans.value("Returned") === "") {
            status = "On loan to " + shared.call("memberName", Number(loans.value("Member id")))
                   + ", due " + loans.value("Due") + ".";
            break;
        }
    }
    self.setObjectValue("txtStatus", status);
}

function btnClose_pushButton(event) { self.close(); }
