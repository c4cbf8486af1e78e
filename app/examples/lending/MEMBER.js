// MEMBER: a member's loans, in one box.
var shared = new Library();
shared.open("FORMS");

function menuAction(event) {
    if (!event.isPreFilter() && event.id() > UserMenu && event.id() <= UserMenuMax)
        shared.call("forwardChoice", event.id());
}

function btnShow_pushButton(event) {
    var number = Number(self.objectValue("fldMember"));
    var name = shared.call("memberName", number);
    if (name === "") {
        msgStop("Member Loans", "No member has the number " + self.objectValue("fldMember") + ".");
        return;
    }
    var loans = new TCursor();
    loans.open("loans");
    loans.switchIndex("Member");
    var books = new TCursor();
    books.open("books");
    var lines = [];
    for (var found = loans.locate("Member id", number); found; found = loans.locateNext("Member id", number)) {
        books.locate("Book id", Number(loans.value("Book id")));
        var state = loans.value("Returned") === "" ? "due " + loans.value("Due") : "returned " + loans.value("Returned");
        lines.push(books.value("Title") + " (" + state + ")");
    }
    msgInfo("Member Loans", name + (lines.length ? ":\n" + lines.join("\n") : " has borrowed nothing."));
}

function btnClose_pushButton(event) { self.close(); }
