// `menudesk menu` end to end: the real executable on small working folders.
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace test {
namespace {

Finished menudesk(const QStringList& arguments) { return runMenudesk(QStringList { "menu" } + arguments, Display::Offscreen); }

QJsonValue json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << text;
    return document.array().at(0);
}

std::string compact(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).toStdString();
}

// The document that `menu --json` prints.
QJsonObject document(const Finished& run)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in\n"
                                                     << run.out.toStdString();
    EXPECT_TRUE(parsed.isObject());
    return parsed.object();
}

#define EXPECT_JSON_EQ(actual, expected) EXPECT_EQ(compact(actual), compact(json(expected)))

class MenuCommandTest : public ::testing::Test {
protected:
    void SetUp() override { MENUDESK_SKIP_UNLESS_BACKEND_READY(); }
    QStringList args(QStringList more = {}) const { return QStringList { "--work", work.qpath() } + more; }
    // A popup with an item, a bad tag, a separator, a host command and a nested popup.
    void writeSmallMenu()
    {
        MenuRow cut = item("&File", "Cu&t", 2, 4, "");
        cut.constant = "MenuEditCut";
        cut.keys = "Ctrl+X";
        work.writeMenu({ item("&More", "Inner", 1, 1, "3", {}, "DG"), item("&File", "Open", 2, 1, "1"),
                         item("&File", "Over", 2, 2, "2001"), row("&File", "Separator", 2, 3), cut,
                         row("&File", "&More", 2, 5), row("Main", "&File", 3, 1) });
    }

    WorkDir work;
};

TEST_F(MenuCommandTest, JsonHoldsTheBarAndTheBoxes)
{
    writeSmallMenu();
    const Finished run = menudesk(args({ "--json" }));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject doc = document(run);
    EXPECT_EQ(doc["built"], QJsonValue(true));
    EXPECT_JSON_EQ(doc["menu"], R"([
        {"kind": "popup", "text": "&File", "entries": [
            {"kind": "item", "text": "Open", "id": 8001, "attributes": 128},
            {"kind": "separator"},
            {"kind": "item", "text": "Cu&t\t    Ctrl+X", "id": 102, "attributes": 128},
            {"kind": "popup", "text": "&More", "entries": [
                {"kind": "item", "text": "Inner", "id": 8003, "attributes": 96}]}]}])");
    EXPECT_JSON_EQ(doc["messages"], R"([
        {"box": "stop", "caption": "Developer Error!", "text": "Invalid constant or tag: 2001"}])");
}

TEST_F(MenuCommandTest, TreeListsPopupsItemsAndBoxes)
{
    writeSmallMenu();
    const Finished run = menudesk(args());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(),
              "popup \"&File\"\n"
              "  item \"Open\"  id 8001  attributes 128 (enabled)\n"
              "  separator\n"
              "  item \"Cu&t\\t    Ctrl+X\"  id 102  attributes 128 (enabled)\n"
              "  popup \"&More\"\n"
              "    item \"Inner\"  id 8003  attributes 96 (disabled, grayed)\n"
              "stop box \"Developer Error!\": \"Invalid constant or tag: 2001\"\n"
              "built\n");
}

TEST_F(MenuCommandTest, SecurityOptionChangesTheMenu)
{
    work.writeMenu({ item("&File", "For A", 1, 1, "1", "A"), item("&File", "For B", 1, 2, "2", "B"),
                     item("&File", "For CA", 1, 3, "3", "CA"), row("Main", "&File", 2, 1) });
    const char* entry = R"({"kind": "item", "text": "For %1", "id": %2, "attributes": 128})";
    const auto menu = [&](const QStringList& items) {
        return QString(R"([{"kind": "popup", "text": "&File", "entries": [%1]}])").arg(items.join(','));
    };

    // The default code string is ABC.
    const Finished byDefault = menudesk(args({ "--json" }));
    EXPECT_EQ(byDefault.status, 0);
    EXPECT_JSON_EQ(document(byDefault)["menu"],
                   menu({ QString(entry).arg("A").arg(8001), QString(entry).arg("B").arg(8002) }).toUtf8().constData());

    const Finished ca = menudesk(args({ "--json", "--security", "CA" }));
    EXPECT_EQ(ca.status, 0);
    EXPECT_JSON_EQ(document(ca)["menu"],
                   menu({ QString(entry).arg("A").arg(8001), QString(entry).arg("CA").arg(8003) }).toUtf8().constData());
}

TEST_F(MenuCommandTest, APopupInColumnsSaysWhereEachEntryStands)
{
    // Nested in a plain popup, with a leading bar that starts no column of its own.
    work.writeMenu({ row("&Cols", "Bar", 1, 1), item("&Cols", "A", 1, 2, "1"), row("&Cols", "Separator", 1, 3),
                     item("&Cols", "B", 1, 4, "2"), row("&Cols", "Break", 1, 5), item("&Cols", "C", 1, 6, "3"),
                     row("&Cols", "bar", 1, 7), item("&Cols", "D", 1, 8, "4"), item("&File", "Open", 2, 1, "5"),
                     row("&File", "&Cols", 2, 2), row("Main", "&File", 3, 1) });
    const Finished run = menudesk(args({ "--json" }));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_JSON_EQ(document(run)["menu"], R"([
        {"kind": "popup", "text": "&File", "entries": [
            {"kind": "item", "text": "Open", "id": 8005, "attributes": 128},
            {"kind": "popup", "text": "&Cols", "columns": 3, "entries": [
                {"kind": "bar", "column": 0},
                {"kind": "item", "text": "A", "id": 8001, "attributes": 128, "column": 0},
                {"kind": "separator", "column": 0},
                {"kind": "item", "text": "B", "id": 8002, "attributes": 128, "column": 0},
                {"kind": "break", "column": 1},
                {"kind": "item", "text": "C", "id": 8003, "attributes": 128, "column": 1},
                {"kind": "bar", "column": 2},
                {"kind": "item", "text": "D", "id": 8004, "attributes": 128, "column": 2}]}]}])");

    const Finished tree = menudesk(args());
    EXPECT_EQ(tree.out.toStdString(),
              "popup \"&File\"\n"
              "  item \"Open\"  id 8005  attributes 128 (enabled)\n"
              "  popup \"&Cols\"  columns 3\n"
              "    bar  column 0\n"
              "    item \"A\"  id 8001  attributes 128 (enabled)  column 0\n"
              "    separator  column 0\n"
              "    item \"B\"  id 8002  attributes 128 (enabled)  column 0\n"
              "    break  column 1\n"
              "    item \"C\"  id 8003  attributes 128 (enabled)  column 1\n"
              "    bar  column 2\n"
              "    item \"D\"  id 8004  attributes 128 (enabled)  column 2\n"
              "built\n");
}

TEST_F(MenuCommandTest, NotBuiltWithoutTheIndex)
{
    work.writeMenu({ item("&File", "Open", 1, 1, "1"), row("Main", "&File", 2, 1) }, { .withIndex = false, .omitField = {}, .tableName = "MENU" });
    const Finished run = menudesk(args({ "--json" }));
    EXPECT_EQ(run.status, 1);
    const QJsonObject doc = document(run);
    EXPECT_EQ(doc["built"], QJsonValue(false));
    EXPECT_TRUE(doc.contains("menu"));
    EXPECT_TRUE(doc["menu"].isNull());
    EXPECT_JSON_EQ(doc["messages"], R"([
        {"box": "stop", "caption": "Error", "text": "Unable to use MENU->Parent-Item-Order index."}])");
}

// A folder the command cannot use: status 2, nothing on stdout, one line on stderr
// naming what is missing.
struct CannotRun {
    const char* name;
    std::function<void(WorkDir&)> prepare;
    std::string folder;  // under the working folder; "" for the folder itself
    std::string named;   // "@folder" and "@db" stand for the folder's path and its tables.db
};

void PrintTo(const CannotRun& c, std::ostream* os) { *os << c.name; }

class MenuCommandFailureTest : public MenuCommandTest, public ::testing::WithParamInterface<CannotRun> { };

TEST_P(MenuCommandFailureTest, ExitsWithOneLineNamingWhatIsMissing)
{
    const CannotRun& c = GetParam();
    c.prepare(work);
    const std::string folder = c.folder.empty() ? work.path() : work.file(c.folder);
    const Finished run = menudesk({ "--work", QString::fromStdString(folder), "--json" });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const std::string err = run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << err;
    EXPECT_TRUE(run.err.startsWith("menudesk: ")) << err;
    EXPECT_TRUE(run.err.endsWith('\n')) << err;
    const std::string named = c.named == "@folder" ? folder : c.named == "@db" ? work.file("tables.db") : c.named;
    EXPECT_NE(err.find(named), std::string::npos) << err << " does not name " << named;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MenuCommandFailureTest,
    ::testing::Values(
        CannotRun { "NoSuchFolder", [](WorkDir&) { }, "missing", "@folder" },
        CannotRun { "NoDatabase", [](WorkDir&) { }, "", "@db" },
        CannotRun { "NoMenuTable",
                    [](WorkDir& work) { work.writeMenu({ row("&File", "Open", 1, 1) }, { .withIndex = true, .omitField = {}, .tableName = "Other" }); },
                    "", "\"MENU\"" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace test
