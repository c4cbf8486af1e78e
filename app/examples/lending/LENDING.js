// LENDING: the desk's methods that menu rows run ("Exec" "Method", "Lib" "LENDING").
function today() { return new Date().toISOString().slice(0, 10); }

function memberName(id) {
    var members = new TCursor();
    members.open("members");
    return members.locate("Member id", id) ? members.value("Name") : "member " + id;
}

function bookTitle(id) {
    var books = new TCursor();
    books.open("books");
    return books.locate("Book id", id) ? books.value("Title") : "book " + id;
}

// The loans still out whose due date passes the test.
function openLoans(test) {
    var loans = new TCursor();
    loans.open("loans");
    var lines = [];
    for (var more = loans.home(); more; more = loans.nextRecord())
        if (loans.value("Returned") === "" && test(loans.value("Due")))
            lines.push(bookTitle(Number(loans.value("Book id"))) + ": " + memberName(Number(loans.value("Member id")))
                       + ", due " + loans.value("Due"));
    return lines;
}

// The clerk's list for the day: loans due today.
function DueToday() {
    var day = today();
    var lines = openLoans(function (due) { return due === day; });
    msgInfo("Due Today", lines.length ? lines.join("\n") : "No loan is due today (" + day + ").");
}

// The manager's list: loans past their due date.
function Overdue() {
    var day = today();
    var lines = openLoans(function (due) { return due < day; });
    msgInfo("Overdue Loans", lines.length ? lines.join("\n") : "No loan is overdue.");
}

function count(table) {
    var tc = new TCursor();
    tc.open(table);
    var n = 0;
    for (var more = tc.home(); more; more = tc.nextRecord())
        n += 1;
    return n;
}

function Stock() {
    var out = openLoans(function () { return true; }).length;
    msgInfo("Stock Figures", count("books") + " books, " + out + " on loan, " + count("members") + " members.");
}

// The administrator's view of the menu table.
function ShowMenuTable() {
    var report = new Report();
    if (!report.attach("Menu Items") && !report.open("MENUITEMS"))
        msgStop("Menu Table", errorMessage());
}
