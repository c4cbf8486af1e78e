// MYLIB: a library of the sample application, written as a script. Copy this file
// to start a library of your own: a menu row with "Exec" "Method", "Lib" "MYLIB"
// and "Param" the name of one of the functions below runs that function.
//
// Every top-level function is a method; every top-level variable is a library
// variable, shared by all the forms and menu rows that open "MYLIB" while one of
// them holds it open. The host's objects (msgInfo, TCursor, Form, Library, ...)
// are described in docs/scripting.md.

var timesRun = 0;

// Menu row "Tools / Scripted Library": lists the open windows and what the menu
// table holds.
function ShowSummary() {
    timesRun += 1;
    var counts = countMenuRows();
    msgInfo("Scripted Library",
            "Open forms: " + enumFormNames().join(", ") + "\n"
            + "The menu table holds " + counts.forms + " form rows and " + counts.methods
            + " method rows.\n"
            + "This method has run " + timesRun + " time(s) since MYLIB was opened.");
}

// Called by the scripted form with lib.call("countMenuRows"): a method may take
// arguments and give back any value.
function countMenuRows() {
    var tc = new TCursor();
    if (!tc.open("MENU"))
        throw new Error("Cannot open the menu table: " + errorMessage());
    var counts = { forms: 0, methods: 0 };
    for (var more = tc.home(); more; more = tc.nextRecord()) {
        var exec = tc.value("Exec");
        if (exec === "Form")
            counts.forms += 1;
        else if (exec === "Method")
            counts.methods += 1;
    }
    tc.close();
    return counts;
}
