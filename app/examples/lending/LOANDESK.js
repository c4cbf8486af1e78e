// LOANDESK: lends the book picked to the member picked, or takes a book back. The
// loan and the book's state are written in one transaction: both or neither.
var shared = new Library();
shared.open("FORMS");
var loanDays = 21;
var caption = "Lend or Return";

function menuAction(event) {
    if (!event.isPreFilter() && event.id() > UserMenu && event.id() <= UserMenuMax)
        shared.call("forwardChoice", event.id());
}

function isoDate(date) { return date.toISOString().slice(0, 10); }
function today() { return isoDate(new Date()); }
function dueDate() {
    var due = new Date();
    due.setDate(due.getDate() + loanDays);
    return isoDate(due);
}

function open(event) {
    if (!event.isPreFilter())
        self.setObjectValue("txtDue", "A book lent today is due " + dueDate() + ".");
}

function btnLend_pushButton(event) {
    var member = self.objectValue("cmbMember");
    var book = self.objectValue("cmbBook");
    if (member === "" || book === "") {
        msgStop(caption, "Pick the member and the book first.");
        return;
    }
    var books = new TCursor();
    books.open("books");
    if (!books.locate("Book id", Number(book))) {
        msgStop(caption, "No book has the number " + book + ".");
        return;
    }
    var title = books.value("Title");
    if (books.value("Status") === "Out") {
        msgStop(caption, "\"" + title + "\" is out on loan: take it back first.");
        return;
    }
    var loans = new TCursor();
    loans.open("loans");
    var due = dueDate();
    var lent = transaction(function () {
        return loans.insertRecord() && loans.setValue("Book id", book) && loans.setValue("Member id", member)
            && loans.setValue("Out", today()) && loans.setValue("Due", due) && loans.postRecord()
            && books.setValue("Status", "Out") && books.postRecord();
    });
    if (!lent) {
        msgStop(caption, errorMessage());
        loans.cancelEdit();
        books.cancelEdit();
        return;
    }
    msgInfo(caption, "Lent \"" + title + "\" to " + shared.call("memberName", Number(member)) + ", due " + due + ".");
}

function btnReturn_pushButton(event) {
    var book = self.objectValue("cmbBook");
    if (book === "") {
        msgStop(caption, "Pick the book first.");
        return;
    }
    var books = new TCursor();
    books.open("books");
    books.locate("Book id", Number(book));
    var title = books.value("Title");
    var loans = new TCursor();
    loans.open("loans");
    loans.switchIndex("Book");
    var found = loans.locate("Book id", Number(book));
    while (found && loans.value("Returned") !== "")
        found = loans.locateNext("Book id", Number(book));
    if (!found) {
        msgStop(caption, "\"" + title + "\" is not out on loan.");
        return;
    }
    var member = shared.call("memberName", Number(loans.value("Member id")));
    var due = loans.value("Due");
    var back = today();
    var returned = transaction(function () {
        return loans.setValue("Returned", back) && loans.postRecord() && books.setValue("Status", "In") && books.postRecord();
    });
    if (!returned) {
        msgStop(caption, errorMessage());
        loans.cancelEdit();
        books.cancelEdit();
        return;
    }
    msgInfo(caption, "\"" + title + "\" is back from " + member + (back > due ? ", late: it was due " + due : "") + ".");
}

function btnClose_pushButton(event) { self.close(); }
