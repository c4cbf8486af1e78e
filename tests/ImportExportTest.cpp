// menudesk export and import against hostile files and folders: what a table holds
// survives a round trip, a bad file is refused with its line and changes nothing, a
// linked database stays linked, two imports at once leave one whole table, and no
// file makes a command wait. The real executable, on both stores.
#include "TestSupport.h"

#include "MenuText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace test {
namespace {

// Shorthand for runs that are started and waited for in one call. The tests that need two
// processes at once, or a pipe into the command, start MENUDESK_BINARY through QProcess themselves
// and take DISPLAY out of its environment.
Finished menudesk(const QStringList& arguments) { return runMenudesk(arguments, Display::None); }

// Thirteen names parted by tabs. kTypes and kCsvHeader follow the same order, so a field added
// here has to be added there as well, and to textRow, kMain, makeTable and kFields. The case
// TypesLineTooShort also expects the number 13 in its message.
const char* const kHeader = "Parent\tItem\tParent order\tItem order\tHost constant\tInitial state\tAccelerator keys\t"
                            "Exec\tMulti_Instance?\tSecurity\tLib\tParam\tMenu tag";
// One type for each name of kHeader, by position: REAL stands third, fourth and thirteenth, under
// the two orders and the menu tag. A test that adds a field to the header adds its type at the end
// of this line too.
const char* const kTypes = "TEXT\tTEXT\tREAL\tREAL\tTEXT\tTEXT\tTEXT\tTEXT\tTEXT\tTEXT\tTEXT\tTEXT\tREAL";
const char* const kCsvHeader = "Parent,Item,Parent order,Item order,Host constant,Initial state,Accelerator keys,"
                               "Exec,Multi_Instance?,Security,Lib,Param,Menu tag";

// A menu item row of menu text, running AUXLIB's DoMethodA.
std::string textRow(const std::string& parent, const std::string& item, int order, const std::string& tag)
{
    // The parent order is fixed at 1 and empty fields stand between the tabs, thirteen in all. The
    // tag is a text, not a number, so that a case can pass "nan" and have it reach the file as
    // written.
    return parent + "\t" + item + "\t1\t" + std::to_string(order) + "\t\t\t\tMethod\t\t\tAUXLIB\tDoMethodA\t" + tag + "\n";
}

// PostgreSQL's REAL has four bytes while SQLite's has eight, so double precision is the server
// type that holds the same numbers.
std::string numberType() { return backend() == Backend::PostgreSQL ? "double precision" : "REAL"; }

// The folder's menu table made by SQL, with one field beyond the menu's own.
void makeTable(WorkDir& work, const std::string& extra, const std::string& rows)
{
    const std::string n = numberType();
    // The extra field is pasted right after "Menu tag", so it must start with its own comma, as in
    // ', "Count" INTEGER'. The rows are whole SQL statements, run once the table and its two
    // indexes exist; a GRANT or a COMMENT can follow them in the same text. The key on Parent and
    // Item lets "&One" and "&One " stand side by side.
    work.sql("DROP TABLE IF EXISTS \"MENU\"; CREATE TABLE \"MENU\" (\"Parent\" TEXT, \"Item\" TEXT, \"Parent order\" " + n
             + ", \"Item order\" " + n + ", \"Host constant\" TEXT, \"Initial state\" TEXT, \"Accelerator keys\" TEXT,"
               " \"Exec\" TEXT, \"Multi_Instance?\" TEXT, \"Security\" TEXT, \"Lib\" TEXT, \"Param\" TEXT, \"Menu tag\" " + n
             + extra + ", PRIMARY KEY (\"Parent\", \"Item\"));"
               " CREATE INDEX \"Parent-Item-Order\" ON \"MENU\" (\"Parent order\", \"Item order\");"
               " CREATE INDEX \"Menu tag\" ON \"MENU\" (\"Menu tag\");"
             + rows);
}

// Rows of one query on the folder's tables, each value quoted as SQL would write
// it ('text', 5, NULL): an empty text, a blank and a number all look different.
std::vector<std::string> query(WorkDir& work, const std::string& sql)
{
    std::vector<std::string> rows;
    if (backend() == Backend::PostgreSQL) {
        // The folder's tables are in a database of their own on the server: the server's URL is
        // kept and its path replaced by that database's name.
        QUrl url(QString::fromStdString(serverUrl()));
        url.setPath("/" + QString::fromStdString(work.serverDatabase()));
        PGconn* conn = PQconnectdb(url.toString().toStdString().c_str());
        PGresult* result = PQexec(conn, sql.c_str());
        // A failed query is reported but does not end the function. A result without tuples has
        // zero rows, so the loop is skipped and the caller gets an empty list, which is why
        // callers check the size before they use an index.
        EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(conn) << sql;
        for (int r = 0; r < PQntuples(result); ++r) {
            std::string line;
            // Columns are joined by a bar, so a parent with its count reads "&A|5000". PQgetvalue
            // gives an empty string for a null, hence the question to PQgetisnull first: it keeps
            // NULL apart from an empty text.
            for (int c = 0; c < PQnfields(result); ++c)
                line += std::string(c ? "|" : "") + (PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c));
            rows.push_back(line);
        }
        PQclear(result);
        PQfinish(conn);
        return rows;
    }
    sqlite3* db = nullptr;
    // Opened for reading without the flag that creates a file: a missing tables.db fails here and
    // is not quietly replaced by an empty database. The path is followed through symbolic links,
    // which the test of the linked database relies on.
    EXPECT_EQ(sqlite3_open_v2(work.file("tables.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << sql;
    // After a failed prepare the statement is null: the loop is then skipped, and sqlite3_finalize
    // accepts a null statement, so the function still closes the database and returns no rows.
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        std::string line;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            line += std::string(c ? "|" : "") + (text ? text : "NULL");
        }
        rows.push_back(line);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Each value quoted, in key order: SQLite's quote() tells 5 from '5' as well.
std::vector<std::string> dump(WorkDir& work, const std::vector<std::string>& fields)
{
    // Builds one quoting call per field, so an empty text arrives as '' and a missing value as
    // NULL, and '&One ' shows its blank. The two stores quote numbers in their own ways, so a dump
    // can be compared with another from the same store, not across stores.
    std::string select;
    for (const std::string& field : fields)
        select += (select.empty() ? "" : ", ")
            + (backend() == Backend::PostgreSQL ? "quote_nullable(\"" + field + "\")" : "quote(\"" + field + "\")");
    return query(work, "SELECT " + select + " FROM \"MENU\" ORDER BY \"Parent\", \"Item\"");
}

std::string fieldType(WorkDir& work, const std::string& field)
{
    // The server folds unquoted names to lower case, so MENU needs the double quotes inside the
    // text cast to regclass. PostgreSQL answers with its own name for the type ("integer"), SQLite
    // with the type as it was declared ("INTEGER").
    const std::vector<std::string> type = backend() == Backend::PostgreSQL
        ? query(work, "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '\"MENU\"'::regclass"
                      " AND attname = '" + field + "'")
        : query(work, "SELECT type FROM pragma_table_info('MENU') WHERE name = '" + field + "'");
    // A field the table lacks gives "(none)", so a test can ask for a dropped field and compare
    // the answer like any other type.
    return type.empty() ? "(none)" : type.front();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives a text of its own, so that a missing backup is not taken
    // for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// GoogleTest builds a new fixture for each test, so each starts with its own work folder and the
// sample files copied into it, and nothing one test imports is seen by the next.
class ImportExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MENUDESK_SKIP_UNLESS_BACKEND_READY();
        work.copySampleFiles();
    }
    // The folder is passed along with each command and not taken from the fixture, so that one
    // test can work on two folders, as the round trip does.
    static QStringList in(const WorkDir& dir, QStringList more) { return more + QStringList { "--work", dir.qpath() }; }
    QString exported(WorkDir& dir, bool csv = false)
    {
        // GoogleTest's ASSERT macros return without a value and cannot be used in a function that
        // returns one. A failed export is therefore noted and the test goes on with whatever was
        // printed.
        const Finished run = menudesk(in(dir, csv ? QStringList { "export", "--csv" } : QStringList { "export" }));
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return run.out;
    }

    WorkDir work;
};

// The fields of kHeader in its order, and the "Count" that the round trip adds, so that dump
// compares the added field as well.
const std::vector<std::string> kFields { "Parent", "Item", "Parent order", "Item order", "Host constant",
                                         "Initial state", "Accelerator keys", "Exec", "Multi_Instance?",
                                         "Security", "Lib", "Param", "Menu tag", "Count" };

TEST_F(ImportExportTest, ARoundTripKeepsEmptyTextTrailingBlanksTypesAndKeysThatDifferInBlanks)
{
    // "&One" and "&One " are two rows; an empty "Accelerator keys" is no blank one.
    makeTable(work, ", \"Count\" INTEGER",
              "INSERT INTO \"MENU\" VALUES"
              " ('&P', '&One', 1, 1, NULL, NULL, '', 'Method', NULL, NULL, 'AUXLIB', 'DoMethodA', 1, 5),"
              " ('&P', '&One ', 1, 2, NULL, NULL, NULL, 'Method', NULL, '', 'AUXLIB', 'DoMethodB', 2, NULL),"
              " ('&P', '&Two  ', 1, 3, NULL, '', NULL, 'Method', NULL, NULL, 'AUXLIB', 'DoMethodA', 3, 7),"
              " ('Main', '&P', 2, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);");
    // Taken before the first export and compared after both imports. The rows mix an empty text,
    // NULL, trailing blanks, and numbers next to NULL in "Count", so a value that changes kind on
    // the way changes this list.
    const std::vector<std::string> before = dump(work, kFields);
    ASSERT_EQ(before.size(), 4u);
    const QString text = exported(work);
    // An empty text is written as \e between its tabs, which leaves the empty field free to mean
    // NULL. CSV keeps the two apart in another way: the empty text is a pair of quotes there and
    // NULL is nothing at all.
    EXPECT_TRUE(text.contains("\t\\e\t")) << text.toStdString();

    // Into another folder by menu text: the type travels with the text.
    WorkDir other;
    other.copySampleFiles();
    other.serverDatabase();
    other.writeFile("menu.txt", text.toStdString());
    const Finished imported = menudesk(in(other, { "import", other.qpath() + "/menu.txt" }));
    ASSERT_EQ(imported.status, 0) << imported.out.toStdString() << imported.err.toStdString();
    EXPECT_TRUE(imported.out.contains("imported 4 rows")) << imported.out.toStdString();
    EXPECT_EQ(dump(other, kFields), before);
    EXPECT_EQ(fieldType(other, "Count"), fieldType(work, "Count"));
    // The second export must be the same text, byte for byte: neither the order of the rows nor
    // the line of types may depend on which folder the table was made in.
    EXPECT_EQ(exported(other), text);

    // Into the same folder by CSV, which carries no types: the table keeps its own.
    const QString csv = exported(work, true);
    EXPECT_TRUE(csv.contains(",\"\",")) << csv.toStdString();
    work.writeFile("menu.csv", csv.toStdString());
    const Finished again = menudesk(in(work, { "import", work.qpath() + "/menu.csv" }));
    ASSERT_EQ(again.status, 0) << again.out.toStdString() << again.err.toStdString();
    EXPECT_EQ(dump(work, kFields), before);
    // The other folder still has the type that came with the menu text and was not touched by the
    // CSV import, so it serves as the measure for the table just replaced.
    EXPECT_EQ(fieldType(other, "Count"), fieldType(work, "Count"));
    EXPECT_EQ(exported(work, true), csv);
}

// One file and what import must make of it. With rows left at -1 the file has to be refused and
// the table stay as it was; with a count it has to be taken and the table hold exactly that many
// rows.
struct HostileFile {
    // Also the last part of the test's name, so it must be unique among the cases and made of
    // letters and digits.
    const char* name;
    std::string bytes;
    int status;
    std::string said;    // in what import prints, FILE standing for the file's path
    int rows = -1;       // taken: the rows the table then has
};

// Lets GoogleTest print a failing case by its name; without it the bytes of the struct would be
// dumped. It has to stand in the struct's namespace to be found.
std::ostream& operator<<(std::ostream& out, const HostileFile& c) { return out << c.name; }

std::string textFile(const std::string& rows) { return std::string("menudesk menu table 2\n") + kHeader + "\n" + kTypes + "\n" + rows; }

class HostileFileTest : public ImportExportTest, public ::testing::WithParamInterface<HostileFile> { };

TEST_P(HostileFileTest, IsRefusedWithItsLineOrTakenWhole)
{
    const HostileFile& c = GetParam();
    // The table has two rows before the import, so that a refusal has something to leave alone,
    // and so that rows merged instead of replaced would show: a file of two rows would then give a
    // count of four.
    work.writeMenu({ item("&Old", "&Item", 1, 1, "1"), row("Main", "&Old", 2, 1) });
    const QString before = exported(work);
    const QString file = work.qpath() + "/in.menu";
    work.writeFile("in.menu", c.bytes);
    const Finished run = menudesk(in(work, { "import", file }));
    // The cases are built before any work folder exists, so they write FILE, and the real path is
    // put in here.
    const std::string said = QString::fromStdString(c.said).replace("FILE", file).toStdString();
    EXPECT_EQ(run.status, c.status) << run.out.toStdString() << run.err.toStdString();
    // Both streams are searched together, so a case fixes the wording and not where it is printed.
    EXPECT_TRUE((run.out + run.err).contains(QString::fromStdString(said)))
        << "expected: " << said << "\ngot: " << (run.out + run.err).toStdString();
    if (c.rows < 0) {
        EXPECT_EQ(exported(work), before);
        // A backup belongs to a database that was replaced. A refused file must be found out
        // before that point, so there may be none.
        EXPECT_FALSE(QFile::exists(work.qpath() + "/tables.db.bak"));
    } else {
        EXPECT_EQ(query(work, "SELECT count(*) FROM \"MENU\""), std::vector<std::string> { std::to_string(c.rows) });
    }
    // Checked after refusals and successes alike: an import may leave no half-made database in the
    // folder, whichever way it ends.
    for (const QString& name : QDir(work.qpath()).entryList({ "tables.db.new*" }, QDir::AllEntries | QDir::Hidden))
        ADD_FAILURE() << "left behind: " << name.toStdString();
}

// Puts the menu &P into Main, with its nine last fields empty. It ends in a plain line feed, so
// after rows that end in CRLF it makes a file of mixed line ends, which VersionOneWithCrlf expects
// to be taken.
const std::string kMain = "Main\t&P\t2\t1\t\t\t\t\t\t\t\t\t\n";

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, ::testing::Values(
    HostileFile { "NanTag", textFile(textRow("&P", "&One", 1, "nan") + kMain), 1,
                  "FILE:4: error: \"Menu tag\" is nan, which is no number" },
    HostileFile { "NanOrderInCsv", std::string(kCsvHeader) + "\r\n&P,&One,1,NaN,,,,Method,,,AUXLIB,DoMethodA,1\r\n", 1,
                  "FILE:2: error: \"Item order\" is NaN, which is no number" },
    HostileFile { "UnknownVersion", "menudesk menu table 3\n" + std::string(kHeader) + "\n", 1,
                  "FILE:1: error: unknown version \"3\" of menu text" },
    HostileFile { "NoVersion", "menudesk menu table\n" + std::string(kHeader) + "\n", 1,
                  "FILE:1: error: the first line names no version of menu text" },
    HostileFile { "CsvWithByteOrderMark", "\xEF\xBB\xBF" + std::string(kCsvHeader)
                      + "\r\n&P,&One,1,1,,,,Method,,,AUXLIB,DoMethodA,1\r\nMain,&P,2,1,,,,,,,,,\r\n", 0, "imported 2 rows", 2 },
    HostileFile { "TextWithByteOrderMarkAndCrlf", "\xEF\xBB\xBFmenudesk menu table 2\r\n" + std::string(kHeader) + "\r\n"
                      + kTypes + "\r\n&P\t&One\t1\t1\t\t\t\tMethod\t\t\tAUXLIB\tDoMethodA\t1\r\nMain\t&P\t2\t1\t\t\t\t\t\t\t\t\t\r\n",
                  0, "imported 2 rows", 2 },
    HostileFile { "VersionOneWithCrlf", "menudesk menu table 1\r\n" + std::string(kHeader)
                      + "\r\n&P\t&One\t1\t1\t\t\t\tMethod\t\t\tAUXLIB\tDoMethodA\t1\r\n" + kMain, 0, "imported 2 rows", 2 },
    HostileFile { "KeysThatDifferInTrailingBlanks",
                  textFile(textRow("&P", "&One", 1, "1") + textRow("&P", "&One ", 2, "2") + textRow("&P", "&One  ", 3, "3") + kMain),
                  0, "imported 4 rows", 4 },
    HostileFile { "KeysThatAreTheSame", textFile(textRow("&P", "&One", 1, "1") + textRow("&P", "&One", 2, "2") + kMain), 1,
                  "FILE:5: error: another row has this Parent and Item" },
    HostileFile { "TypeThatIsSql", "menudesk menu table 2\n" + std::string(kHeader) + "\tX\n" + kTypes
                      + "\tTEXT); DROP TABLE \"MENU\"; --\n", 1, "FILE:3: error: field \"X\": \"TEXT); DROP TABLE" },
    HostileFile { "EmptyTextEscapeWithText", textFile("&P\t&One\\ex\t1\t1\t\t\t\tMethod\t\t\tAUXLIB\tDoMethodA\t1\n"), 1,
                  "FILE:4: error: \\e stands alone in a field" },
    HostileFile { "EmptyTextEscapeInVersionOne", "menudesk menu table 1\nParent\tItem\n&P\t\\e\n", 1,
                  "FILE:3: error: unknown escape \\e" },
    HostileFile { "TypesLineTooShort", "menudesk menu table 2\n" + std::string(kHeader) + "\nTEXT\n", 1,
                  "FILE:3: error: the line of types has 1 fields, the header 13" },
    HostileFile { "EmptyFile", "", 1, "FILE:1: error: no header row of field names" },
    HostileFile { "UnendedQuote", std::string(kCsvHeader) + "\r\n\"&P,&One\r\n", 1, "FILE:2: error: a quoted field does not end" }),
    [](const ::testing::TestParamInfo<HostileFile>& info) { return std::string(info.param.name); });

// A field's type goes into CREATE TABLE and ALTER TABLE: only a type name may.
TEST(TypeNameTest, TakesTypeNamesAndNothingElse)
{
    // What must pass: several words, one or two numbers in brackets with blanks or a sign, words
    // after the brackets, and array brackets at the end.
    for (const char* type : { "INTEGER", "VARCHAR(40)", "VARCHAR (40)", "double precision", "numeric(10,2)",
                              "numeric( 10 , -2 )", "integer[]", "int4[3]", "timestamp(3) without time zone",
                              "character varying(40)[]", "UNSIGNED BIG INT", "_x1" })
        EXPECT_TRUE(isTypeName(type)) << type;
    // What must not: blanks at either end, brackets that are empty, unclosed or hold three
    // numbers, a leading digit, and the characters that could end the type or start a comment or
    // another statement.
    for (const char* text : { "", " INTEGER", "INTEGER ", "TEXT); DROP TABLE x; --", "a--b", "x(1", "x()", "(1)",
                              "a\"b", "a(1)b", "int4[3", "x(1,2,3)", "1abc", "TEXT,", "a\tb", "a;b", "x(1)/*" })
        EXPECT_FALSE(isTypeName(text)) << text;
    // The longest name taken has 100 characters; the pair of lines pins the limit from both sides.
    EXPECT_TRUE(isTypeName(std::string(100, 'n')));
    EXPECT_FALSE(isTypeName(std::string(101, 'n')));
    // Long words are read in one pass: a fuzzer's input once took a regular
    // expression minutes.
    EXPECT_FALSE(isTypeName("sqlite_mast" + std::string(80, 'n') + "erR<ALT=EXE"));
}

TEST_F(ImportExportTest, AFileThatIsAFolderOrAnUnwrittenFifoIsRefusedAtOnce)
{
    work.writeMenu({});
    const Finished folder = menudesk(in(work, { "import", work.qpath() }));
    // Status 2 with the message on standard error is for a file that cannot be read as one. Wrong
    // content, as with the FIFO below, gives status 1 and a message with its line on standard
    // output.
    EXPECT_EQ(folder.status, 2);
    EXPECT_TRUE(folder.err.contains("it is a folder")) << folder.err.toStdString();
    // No program writes the FIFO: it reads as an empty file, and nobody waits.
    const std::string fifo = work.file("in.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* command : { "import", "check" }) {
        const Finished run = menudesk(in(work, { command, QString::fromStdString(fifo) }));
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_TRUE(run.out.contains(QString::fromStdString(fifo + ":1: error: no header row"))) << run.out.toStdString();
    }
}

TEST_F(ImportExportTest, ALinkedDatabaseIsWrittenWhereTheLinkPointsAndStaysLinked)
{
    if (backend() == Backend::PostgreSQL)
        GTEST_SKIP() << "concerns tables.db";
    QTemporaryDir shared;
    const QString target = shared.path() + "/menus.db";
    work.writeMenu({ item("&Old", "&Item", 1, 1, "1"), row("Main", "&Old", 2, 1) });
    // rename works only within one file system, so the work folder and the shared folder have to
    // be on the same one; the assertion prints the system's reason otherwise.
    ASSERT_EQ(std::rename(work.file("tables.db").c_str(), target.toUtf8().constData()), 0) << std::strerror(errno);
    const QByteArray old = contents(target);
    // A relative link, through a second link: each is followed from where it stands.
    ASSERT_EQ(::symlink(target.toUtf8().constData(), (shared.path() + "/current.db").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(QDir(work.qpath()).relativeFilePath(shared.path() + "/current.db").toUtf8().constData(),
                        work.file("tables.db").c_str()), 0);
    work.writeFile("new.menu", textFile(textRow("&New", "&Item", 1, "2") + "Main\t&New\t2\t1\t\t\t\t\t\t\t\t\t\n"));

    const Finished run = menudesk(in(work, { "import", work.qpath() + "/new.menu" }));
    ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(QFileInfo(work.qpath() + "/tables.db").isSymLink());
    EXPECT_TRUE(QFileInfo(shared.path() + "/current.db").isSymLink());
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(query(work, "SELECT \"Parent\" FROM \"MENU\" WHERE \"Menu tag\" = 2"), std::vector<std::string> { "&New" });
    // The backup stands beside the real file, under the real file's name, and holds the old
    // database byte for byte.
    EXPECT_EQ(contents(target + ".bak"), old);
    // Nothing may appear beside the link itself. QDir::System makes the listing include links
    // whose target is missing, so a broken one would show too.
    EXPECT_EQ(QDir(work.qpath()).entryList({ "tables.db*" }, QDir::AllEntries | QDir::System),
              QStringList { "tables.db" });
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              (QStringList { "current.db", "menus.db", "menus.db.bak" }));
}

// Two files of many rows, the same size, that differ in every row.
std::string manyRows(char letter, int count)
{
    std::string rows;
    // Counting from 100001 keeps the names at one length, A100001 to A105000 for 5000 rows, so two
    // letters give files of equal size. The tags run from 1 to 2000 and then repeat: row 1999 has
    // 2000 and row 2000 has 1.
    for (int i = 1; i <= count; ++i)
        rows += textRow(std::string("&") + letter, letter + std::to_string(100000 + i), i, std::to_string(i % 2000 + 1));
    return textFile(rows + "Main\t&" + letter + "\t2\t1\t\t\t\t\t\t\t\t\t\n");
}

TEST_F(ImportExportTest, TwoImportsAtOnceLeaveOneWholeTableAndTheOtherSaysSo)
{
    constexpr int kRows = 5000;
    work.writeMenu({ item("&Old", "&Item", 1, 1, "1"), row("Main", "&Old", 2, 1) });
    // A database that takes a while to copy: the imports meet while they write.
    if (backend() == Backend::SQLite)
        work.sql("CREATE TABLE \"Other\" (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
                 " INSERT INTO \"Other\" SELECT randomblob(500000) FROM n;");
    work.writeFile("a.menu", manyRows('A', kRows));
    work.writeFile("b.menu", manyRows('B', kRows));
    const auto folder = [&] {
        QStringList names = QDir(work.qpath()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };
    // Exactly the winner's database, and the backup of the one it replaced.
    QStringList expectedFiles = folder();
    if (backend() == Backend::SQLite)
        expectedFiles << "tables.db.bak";
    expectedFiles.sort();

    bool met = false;
    // Whether the two overlap is up to the system, so up to five rounds are tried until one import
    // is turned away. Later rounds start from an imported table and an existing backup; the
    // expected files stay the same.
    for (int attempt = 0; attempt < 5 && !met; ++attempt) {
        QProcess a, b;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        for (QProcess* process : { &a, &b })
            process->setProcessEnvironment(environment);
        a.start(MENUDESK_BINARY, in(work, { "import", work.qpath() + "/a.menu" }));
        b.start(MENUDESK_BINARY, in(work, { "import", work.qpath() + "/b.menu" }));
        // Both have been started before either is waited for. Waiting between the two starts would
        // make them run in turn, and they could never meet.
        ASSERT_TRUE(a.waitForFinished(60000) && b.waitForFinished(60000));
        const QString outA = a.readAllStandardOutput() + a.readAllStandardError();
        const QString outB = b.readAllStandardOutput() + b.readAllStandardError();
        const std::string runs = "a: " + std::to_string(a.exitCode()) + " " + outA.toStdString() + "\nb: "
            + std::to_string(b.exitCode()) + " " + outB.toStdString();
        ASSERT_TRUE(a.exitCode() == 0 || b.exitCode() == 0) << runs;

        // Whole: every row of one file and none of the other's.
        const std::vector<std::string> parents = query(work, "SELECT \"Parent\", count(*) FROM \"MENU\" GROUP BY \"Parent\" ORDER BY 1");
        ASSERT_EQ(parents.size(), 2u) << runs;
        // B is merely the other choice here, not yet proved: if neither file is in the table
        // whole, the comparison that follows fails.
        const char winner = parents[0] == "&A|" + std::to_string(kRows) ? 'A' : 'B';
        EXPECT_EQ(parents, (std::vector<std::string> { std::string("&") + winner + "|" + std::to_string(kRows), "Main|1" })) << runs;
        // A failed import's rows never stay.
        EXPECT_EQ(winner == 'A' ? a.exitCode() : b.exitCode(), 0) << runs;
        QProcess& loser = winner == 'A' ? b : a;
        const QString& loserSaid = winner == 'A' ? outB : outA;
        // Two successes mean that the imports ran one after the other. That is allowed, but proves
        // nothing about a meeting, so the loop goes round again.
        if (loser.exitCode() != 0) {
            met = true;
            EXPECT_EQ(loser.exitCode(), 2) << runs;
            EXPECT_TRUE(loserSaid.contains("another import into") && loserSaid.contains("nothing imported")) << runs;
        }
        EXPECT_EQ(folder(), expectedFiles) << runs;
    }
    // On the server the second waits for the first and replaces its rows whole.
    if (backend() == Backend::SQLite) {
        EXPECT_TRUE(met) << "the two imports never met";
    }
}

TEST_F(ImportExportTest, AnImportOfOtherFieldsKeepsTheServerTableItsOwnerAndGrants)
{
    if (backend() != Backend::PostgreSQL)
        GTEST_SKIP() << "concerns a table on the server";
    makeTable(work, ", \"Old\" TEXT",
              "INSERT INTO \"MENU\" VALUES ('&P', '&One', 1, 1, NULL, NULL, NULL, 'Method', NULL, NULL, 'AUXLIB',"
              " 'DoMethodA', 1, 'x'), ('Main', '&P', 2, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
              " GRANT SELECT ON \"MENU\" TO PUBLIC; COMMENT ON TABLE \"MENU\" IS 'the menu';");
    // The object id, the owner, the grants and the comment. A table dropped and made anew would
    // get another id, so equal answers before and after show that the same table was altered in
    // place.
    const std::string identity = "SELECT c.oid, c.relowner, c.relacl, obj_description(c.oid, 'pg_class') FROM pg_class c"
                                 " WHERE c.relname = 'MENU'";
    const std::vector<std::string> before = query(work, identity);
    ASSERT_EQ(before.size(), 1u);
    // PostgreSQL writes a grant to PUBLIC with nothing before the equals sign. This makes sure
    // that there is a grant to lose before the import is tried.
    EXPECT_NE(before[0].find("=r/"), std::string::npos) << before[0];

    // The file leaves out "Old" and brings "Note" as a fourteenth field. The line feed of kMain is
    // cut off so that one more tab, and with it an empty fourteenth field, can be added to that
    // row.
    work.writeFile("new.menu", "menudesk menu table 2\n" + std::string(kHeader) + "\tNote\n" + kTypes + "\tINTEGER\n"
                   + "&P\t&Two\t1\t1\t\t\t\tMethod\t\t\tAUXLIB\tDoMethodB\t2\t7\n" + kMain.substr(0, kMain.size() - 1) + "\t\n");
    const Finished run = menudesk(in(work, { "import", work.qpath() + "/new.menu" }));
    ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(query(work, identity), before);
    EXPECT_EQ(fieldType(work, "Old"), "(none)");
    EXPECT_EQ(fieldType(work, "Note"), "integer");
    EXPECT_EQ(query(work, "SELECT \"Item\", \"Note\" FROM \"MENU\" ORDER BY 1"), (std::vector<std::string> { "&P|NULL", "&Two|7" }));
    // MENU_pkey is the name PostgreSQL gives the primary key by itself. Index names sort by their
    // bytes, so the capital E puts it ahead of "Menu tag".
    EXPECT_EQ(query(work, "SELECT indexname FROM pg_indexes WHERE tablename = 'MENU' ORDER BY 1"),
              (std::vector<std::string> { "MENU_pkey", "Menu tag", "Parent-Item-Order" }));
}

TEST_F(ImportExportTest, ADatabaseJsonThatIsNoRegularFileIsRefusedAtOnce)
{
    if (backend() == Backend::PostgreSQL)
        GTEST_SKIP() << "concerns the folder's files";
    work.writeMenu({ item("&P", "&One", 1, 1, "1"), row("Main", "&P", 2, 1) });
    work.writeFile("m.menu", textFile(textRow("&P", "&One", 1, "1") + kMain));
    QTemporaryDir elsewhere;
    struct Kind {
        const char* name;
        std::function<bool(const std::string&)> make;
    };
    // A reader that simply opened the path would wait for a writer on the FIFO, and would never
    // reach the end of /dev/zero. The last kind also shows that a link is judged by what it points
    // to.
    const std::vector<Kind> kinds {
        { "FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; } },
        { "folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; } },
        { "link to a device", [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; } },
    };
    for (const Kind& kind : kinds) {
        const std::string path = work.file("database.json");
        ASSERT_TRUE(kind.make(path)) << kind.name << ": " << std::strerror(errno);
        for (const QStringList& command : { QStringList { "export" }, QStringList { "import", work.qpath() + "/m.menu" },
                                            QStringList { "check" }, QStringList { "access" }, QStringList { "menu" } }) {
            const Finished run = menudesk(in(work, command));
            EXPECT_EQ(run.status, 2) << kind.name << " " << command.join(' ').toStdString() << run.out.toStdString();
            EXPECT_TRUE(run.err.contains("database.json is not a regular file")) << kind.name << ": " << run.err.toStdString();
        }
        // remove deletes a FIFO, an empty folder or the link itself, not the device behind it. The
        // path has to be free before the next kind is made there.
        ASSERT_EQ(::remove(path.c_str()), 0);
    }
}

TEST_F(ImportExportTest, AnEndlessFileIsRefusedAtTheRowPastTheLimitWithoutReadingOn)
{
    if (backend() == Backend::PostgreSQL)
        GTEST_SKIP() << "concerns reading the file";
    work.writeMenu({});
    // A pipe that never ends: a reader that waited for the whole file would wait for ever.
    for (const bool csv : { false, true }) {
        QProcess import;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        import.setProcessEnvironment(environment);
        import.start(MENUDESK_BINARY, in(work, { "import", "/dev/stdin" }));
        ASSERT_TRUE(import.waitForStarted());
        std::string head = csv ? std::string(kCsvHeader) + "\r\n" : std::string("menudesk menu table 2\n") + kHeader + "\n" + kTypes + "\n";
        import.write(head.data(), qint64(head.size()));
        std::string rows;
        // One row more than the limit of 100000, so the last row written is the one to be refused.
        for (int i = 1; i <= 100001; ++i) {
            rows += csv ? "&P,I" + std::to_string(i) + ",1," + std::to_string(i) + ",,,,,,,,,\r\n"
                        : "&P\tI" + std::to_string(i) + "\t1\t" + std::to_string(i) + "\t\t\t\t\t\t\t\t\t\n";
            // Written in pieces of about a megabyte, with the rest sent after the last row, so
            // that the rows are not gathered in one huge string.
            if (rows.size() > 1 << 20 || i == 100001) {
                import.write(rows.data(), qint64(rows.size()));
                rows.clear();
            }
        }
        // The write end of the pipe is left open on purpose: closing it would give the import an
        // end of file and hide a reader that waits for one.
        ASSERT_TRUE(import.waitForFinished(60000)) << "the import waited for the end of the file";
        EXPECT_EQ(import.exitCode(), 1);
        const QString said = import.readAllStandardOutput();
        const std::string line = std::to_string(csv ? 100002 : 100004);
        EXPECT_TRUE(said.contains(QString::fromStdString("/dev/stdin:" + line + ": error: more than 100000 rows")))
            << said.toStdString();
        EXPECT_TRUE(said.contains("nothing imported"));
    }
    EXPECT_FALSE(QFile::exists(work.qpath() + "/tables.db.bak"));
}

} // namespace
} // namespace test
