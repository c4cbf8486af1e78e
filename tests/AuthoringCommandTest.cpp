// menudesk check, access, export and import end to end: the real executable on
// small working folders.
#include "TestSupport.h"

#include "host/TCursor.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace test {
namespace {

// No display at all: the subcommands must not need one.
Finished menudesk(const QStringList& arguments) { return runMenudesk(arguments, Display::None); }

// Raw bytes, so that two files can be compared exactly. A failed open is reported with its path
// but does not stop the test; the read then yields nothing.
QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Starts from item() and fills the three fields that make the choice run a method: Exec, Lib and
// Param. A test passes its own param only where two rows must be told apart by what they run.
MenuRow method(std::string parent, std::string text, double parentOrder, double itemOrder, std::string tag,
               std::string security = {}, std::string param = "DoMethodA")
{
    MenuRow r = item(std::move(parent), std::move(text), parentOrder, itemOrder, std::move(tag), std::move(security));
    r.exec = "Method";
    r.lib = "AUXLIB";
    r.param = std::move(param);
    return r;
}

class AuthoringCommandTest : public ::testing::Test {
protected:
    // Each test gets a folder of its own with the sample files in it, and then puts its own menu
    // table in place with writeMenu.
    void SetUp() override { work.copySampleFiles(); }
    // Appends the folder after the subcommand and its arguments. The folder is a parameter because
    // the round-trip test works on two of them.
    QStringList in(const WorkDir& dir, QStringList more) const { return more + QStringList { "--work", dir.qpath() }; }
    // Every row of a folder's menu table, field name -> value, in key order.
    static std::vector<std::vector<std::pair<std::string, std::string>>> rows(const WorkDir& dir)
    {
        // The host and cursor last only for this call, so every call reads the table as it stands
        // in the database at that moment.
        host::Host host(host::HostOptions { dir.path() });
        host::TCursor tcMenu(host);
        EXPECT_TRUE(tcMenu.open("MENU")) << host.errorMessage();
        std::vector<std::vector<std::pair<std::string, std::string>>> all;
        tcMenu.scan([&] {
            // A new array for each row, so nothing carries over from the row before. Field names
            // are kept beside the values: two tables compare equal only when both agree.
            host::DynArray<std::string> dict;
            tcMenu.copyToArray(dict);
            all.emplace_back(dict.begin(), dict.end());
        });
        return all;
    }

    WorkDir work;
};

TEST_F(AuthoringCommandTest, EverySubcommandHasHelpAndRefusesUnknownOptions)
{
    // Help ends with status 0. An unknown option ends with 2, not 1, because 1 is what check gives
    // for errors it found in a table.
    for (const QString sub : { "check", "access", "export", "import" }) {
        const Finished help = menudesk({ sub, "--help" });
        EXPECT_EQ(help.status, 0) << sub.toStdString();
        EXPECT_TRUE(help.out.startsWith("Usage: menudesk " + sub + " [options]")) << help.out.toStdString();
        const Finished wrong = menudesk({ sub, "--no-such-option" });
        EXPECT_EQ(wrong.status, 2) << sub.toStdString();
        EXPECT_TRUE(wrong.err.contains("no-such-option")) << wrong.err.toStdString();
    }
}

TEST_F(AuthoringCommandTest, CheckStatusIsZeroForWarningsOneForErrorsTwoWhenItCannotRun)
{
    // "&One" and "&Other" both claim Alt+O in the same popup. The menu still works, so this is a
    // warning, put on the later of the two rows, and the status stays 0.
    work.writeMenu({ method("&P", "&One", 1, 1, "1"), method("&P", "&Other", 1, 2, "2"), row("Main", "&P", 2, 1) });
    const Finished warnings = menudesk(in(work, { "check" }));
    EXPECT_EQ(warnings.status, 0) << warnings.out.toStdString();
    EXPECT_TRUE(warnings.out.contains("tables.db: MENU (\"&P\", \"&Other\"): warning: Alt+O is also the letter of \"&One\""))
        << warnings.out.toStdString();

    // Tags run from 1 to 2000, so 2001 is the first one past the end. It gives exactly one error
    // and turns the status to 1.
    work.writeMenu({ method("&P", "&One", 1, 1, "2001"), row("Main", "&P", 2, 1) });
    const Finished errors = menudesk(in(work, { "check", "--json" }));
    EXPECT_EQ(errors.status, 1);
    const QJsonObject doc = QJsonDocument::fromJson(errors.out.toUtf8()).object();
    EXPECT_EQ(doc["errors"].toInt(), 1) << errors.out.toStdString();
    const QJsonObject finding = doc["findings"].toArray().at(0).toObject();
    EXPECT_EQ(finding["severity"].toString(), "error");
    EXPECT_EQ(finding["parent"].toString(), "&P");
    EXPECT_EQ(finding["item"].toString(), "&One");
    // Only the presence of the advice is checked, so its wording can change without breaking this
    // test.
    EXPECT_FALSE(finding["fix"].toString().isEmpty());

    // With no database there is nothing to check. That is status 2, apart from the 1 of a faulty
    // table, and the reason goes to the error stream rather than the output.
    QFile::remove(work.qpath() + "/tables.db");
    const Finished none = menudesk(in(work, { "check" }));
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.err.contains("tables.db")) << none.err.toStdString();
}

TEST_F(AuthoringCommandTest, ExportImportExportGivesTheSameBytesAndRows)
{
    // An item text with the characters that could break either form: the tab separates fields in
    // the text form, the comma does so in CSV, where quotes have a meaning too, and the backslash
    // starts an escape in the text form.
    MenuRow odd = method("&P", "Tab\there, \"quoted\", back\\slash", 1, 2, "2");
    odd.keys = "Ctrl+T";
    work.writeMenu({ method("&P", "&One", 1, 1, "1", "AB"), odd, row("Main", "&P", 2, 1) });
    work.sql("CREATE TABLE \"Other\" (x); INSERT INTO \"Other\" VALUES (42);");
    for (const QString form : { "text", "csv" }) {
        const QStringList csv = form == "csv" ? QStringList { "--csv" } : QStringList();
        const QString first = work.qpath() + "/menu." + form;
        const Finished exported = menudesk(in(work, QStringList { "export" } + csv + QStringList { first }));
        ASSERT_EQ(exported.status, 0) << exported.err.toStdString();

        // A new folder for each form, made inside the loop: otherwise the CSV import could pass on
        // rows that the text import had left behind.
        WorkDir other;
        other.copySampleFiles();
        // Import is given no --csv, so it must find out for itself which form the file has.
        const Finished imported = menudesk(in(other, { "import", first }));
        ASSERT_EQ(imported.status, 0) << imported.out.toStdString() << imported.err.toStdString();
        // Without a file name the export goes to standard output, which is compared below with the
        // file the first export wrote.
        const Finished again = menudesk(in(other, QStringList { "export" } + csv));
        ASSERT_EQ(again.status, 0);
        // Both comparisons are needed. Equal bytes alone would also result if export dropped
        // something the same way both times; comparing the rows of the two databases shows that
        // the values themselves came across.
        EXPECT_EQ(again.out.toUtf8(), contents(first)) << form.toStdString();
        EXPECT_EQ(rows(other), rows(work)) << form.toStdString();
    }
    // The text form: the fields' types, then one row a line, in key order.
    const QStringList lines = QString::fromUtf8(contents(work.qpath() + "/menu.text")).split('\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "menudesk menu table 2");
    EXPECT_TRUE(lines[2].startsWith("TEXT\tTEXT\tREAL\tREAL\t")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("&P\t&One\t1\t1\t")) << lines[3].toStdString();
    // In the file the tab is a backslash and a "t", and the backslash is doubled, so a real tab
    // can only be a field separator. Quotes and commas stay as they are in this form.
    EXPECT_TRUE(lines[4].startsWith("&P\tTab\\there, \"quoted\", back\\\\slash\t")) << lines[4].toStdString();
    EXPECT_TRUE(lines[5].startsWith("Main\t&P\t")) << lines[5].toStdString();
}

TEST_F(AuthoringCommandTest, ImportKeepsTheOldDatabaseAsBackupAndTheOtherTables)
{
    work.writeMenu({ method("&P", "&One", 1, 1, "1"), row("Main", "&P", 2, 1) });
    work.sql("CREATE TABLE \"Other\" (x); INSERT INTO \"Other\" VALUES (42);");
    // Taken after the last change made to the database, so that the backup can be compared with it
    // byte for byte.
    const QByteArray before = contents(work.qpath() + "/tables.db");
    work.writeFile("new.menu", "menudesk menu table 1\n"
                               "Parent\tItem\tParent order\tItem order\tHost constant\tInitial state\tAccelerator keys\t"
                               "Exec\tMulti_Instance?\tSecurity\tLib\tParam\tMenu tag\n"
                               "&Q\t&Two\t1\t1\t\t\t\tMethod\t\t\tAUXLIB\tDoMethodB\t2\n"
                               "Main\t&Q\t2\t1\t\t\t\t\t\t\t\t\t\n");
    const Finished run = menudesk(in(work, { "import", work.qpath() + "/new.menu" }));
    ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(contents(work.qpath() + "/tables.db.bak"), before);
    EXPECT_FALSE(QFile::exists(work.qpath() + "/tables.db.new"));
    const Finished menu = menudesk(in(work, { "menu" }));
    // The new table is read back through the menu command, which shows that it builds. Tag 2
    // appears as id 8002, the tag added to 8000.
    EXPECT_TRUE(menu.out.startsWith("popup \"&Q\"\n  item \"&Two\"  id 8002")) << menu.out.toStdString();
    // Import replaces the menu table only: the 42 put into the other table above must still be
    // there.
    host::Host host(host::HostOptions { work.path() });
    host::TCursor other(host);
    ASSERT_TRUE(other.open("Other"));
    ASSERT_TRUE(other.home());
    EXPECT_EQ(other["x"], "42");
}

TEST_F(AuthoringCommandTest, ImportRefusesATableWithErrorsAndLeavesTheDatabaseUntouched)
{
    work.writeMenu({ method("&P", "&One", 1, 1, "1"), row("Main", "&P", 2, 1) });
    const QByteArray before = contents(work.qpath() + "/tables.db");
    work.writeFile("bad.menu", "menudesk menu table 1\n"
                               "Parent\tItem\tParent order\tItem order\tHost constant\tInitial state\tAccelerator keys\t"
                               "Exec\tMulti_Instance?\tSecurity\tLib\tParam\tMenu tag\n"
                               "&Q\t&Two\t1\t1\t\t\t\tMethod\t\t\tAUXLIB\tDoMethodB\t2001\n"
                               "Main\t&Q\t2\t1\t\t\t\t\t\t\t\t\t\n");
    const Finished run = menudesk(in(work, { "import", work.qpath() + "/bad.menu" }));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.contains("bad.menu:3: error: ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("nothing imported"));
    // A refusal must leave no trace: the same bytes as before, and neither a backup nor a
    // half-made new database beside them.
    EXPECT_EQ(contents(work.qpath() + "/tables.db"), before);
    EXPECT_FALSE(QFile::exists(work.qpath() + "/tables.db.bak"));
    EXPECT_FALSE(QFile::exists(work.qpath() + "/tables.db.new"));

    // A file that is no table at all: where and why.
    work.writeFile("broken.menu", "menudesk menu table 1\nParent\tItem\n&Q\t&Two\textra\n");
    // A file that cannot be split into rows ends like a table with errors, with status 1 and the
    // file and line of the fault, not with the 2 of a command that cannot run.
    const Finished broken = menudesk(in(work, { "import", work.qpath() + "/broken.menu" }));
    EXPECT_EQ(broken.status, 1);
    EXPECT_TRUE(broken.out.contains("broken.menu:3: error: the row has 3 fields, the header 2")) << broken.out.toStdString();
    EXPECT_EQ(contents(work.qpath() + "/tables.db"), before);
}

TEST_F(AuthoringCommandTest, CheckOfAFileNamesItsLines)
{
    work.writeMenu({});
    work.writeFile("m.csv", "Parent,Item,Parent order,Item order,Host constant,Initial state,Accelerator keys,Exec,"
                            "Multi_Instance?,Security,Lib,Param,Menu tag\r\n"
                            "&P,&One,1,1,UserMenuMax,,,,,,,,\r\n"
                            "Main,&P,2,1,,,,,,,,,\r\n");
    const Finished run = menudesk(in(work, { "check", work.qpath() + "/m.csv" }));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.startsWith(work.qpath() + "/m.csv:2: error: \"Developer Error!\"")) << run.out.toStdString();
}

TEST_F(AuthoringCommandTest, AccessShowsEveryItemForEveryCodeAndTheRowItRuns)
{
    // An item with a constant and no tag: it takes the id of the host's own command, 102, and runs
    // no row of the table, so its Row column below stays blank.
    MenuRow cut = item("&P", "Cu&t", 1, 4, "");
    cut.constant = "MenuEditCut";
    MenuRow grayed = method("&P", "&Gray", 1, 5, "5");
    grayed.state = "G";
    // Two rows share tag 3; each code string runs the first one it sees: where both
    // show, their one id runs the first.
    work.writeMenu({ method("&P", "&A only", 1, 1, "3", "A", "DoMethodA"), method("&P", "&B only", 1, 2, "3", "B", "DoMethodB"),
                     method("&P", "&Both", 1, 3, "4"), cut, grayed, row("Main", "&P", 2, 1) });
    const Finished csv = menudesk(in(work, { "access", "--csv" }));
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    const QString path = QString::fromUtf8("&P \u203a ");
    // The columns after the command are the code strings tried. The first heading, six quotes, is
    // a CSV field holding two quote characters, which stand for the blank code. Then come A, B and
    // the two together. The Row column holds one key when every code that shows the item runs the
    // same row. For "&B only" it differs: under AB id 8003 runs "&A only", the first row with tag
    // 3, under B alone its own row.
    EXPECT_EQ(csv.out.toStdString(),
              (QString("Path,Id,Tag or command,\"\"\"\"\"\",A,B,AB,Row\r\n") + path
               + "&A only,8003,tag 3,not shown,shown,not shown,shown,\"(\"\"&P\"\", \"\"&A only\"\")\"\r\n" + path
               + "&B only,8003,tag 3,not shown,not shown,shown,shown,"
                 "\"AB: (\"\"&P\"\", \"\"&A only\"\"); B: (\"\"&P\"\", \"\"&B only\"\")\"\r\n" + path
               + "&Both,8004,tag 4,shown,shown,shown,shown,\"(\"\"&P\"\", \"\"&Both\"\")\"\r\n" + path
               + "Cu&t,102,MenuEditCut,shown,shown,shown,shown,\r\n" + path
               + "&Gray,8005,tag 5,grayed,grayed,grayed,grayed,\"(\"\"&P\"\", \"\"&Gray\"\")\"\r\n")
                  .toStdString());

    // With code B alone "&A only" is left out of the list altogether, so five items become four
    // and "Cu&t" stands at index 2.
    const Finished json = menudesk(in(work, { "access", "--json", "--codes", "B" }));
    ASSERT_EQ(json.status, 0);
    const QJsonArray items = QJsonDocument::fromJson(json.out.toUtf8()).object()["items"].toArray();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].toObject()["path"].toString(), path + "&B only");
    EXPECT_EQ(items[0].toObject()["rows"].toArray()[0].toString(), "(\"&P\", \"&B only\")");
    EXPECT_EQ(items[2].toObject()["command"].toString(), "MenuEditCut");
}

} // namespace
} // namespace test
