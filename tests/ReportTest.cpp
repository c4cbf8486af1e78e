// Report windows: a table's rows in key order, the fields the report names.
#include "TestSupport.h"

#include "Windows.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QMdiSubWindow>
#include <QTableWidget>

namespace test {
namespace {

class ReportTest : public HostTest {
protected:
    // Every cell of the report window of that title, row by row, "|" between cells.
    std::vector<std::string> cells(const std::string& title)
    {
        std::vector<std::string> rows;
        const host::WindowEntry* entry = host->d().window(host->d().findWindow(host::WindowEntry::Kind::Report, title));
        auto* table = entry && entry->sub ? qobject_cast<QTableWidget*>(entry->sub->widget()) : nullptr;
        if (!table)
            return { "(no report window)" };
        std::string header;
        for (int c = 0; c < table->columnCount(); ++c)
            header.append(c ? "|" : "").append(table->horizontalHeaderItem(c)->text().toStdString());
        rows.push_back(header);
        for (int r = 0; r < table->rowCount(); ++r) {
            std::string line;
            for (int c = 0; c < table->columnCount(); ++c)
                line.append(c ? "|" : "").append(table->item(r, c)->text().toStdString());
            rows.push_back(line);
        }
        return rows;
    }
};

TEST_F(ReportTest, ListsTheNamedFieldsInKeyOrder)
{
    work.writeMenu({ item("b", "Two", 1, 1, "2", "B"), item("B", "One", 2, 1, "1"), item("a", "Three", 3, 1, {}, "A") });
    work.writeFile("ITEMS.report", R"({"title": "Items", "table": "menu", "fields": ["item", "Parent", "SECURITY"]})");
    startHost();
    ASSERT_NE(host->d().openReport("items"), 0u) << host->errorMessage();
    // Key order ("Parent", "Item"), text bytewise as SQLite compares it: "B" before "a".
    EXPECT_EQ(cells("Items"), (std::vector<std::string> { "Item|Parent|Security", "One|B|", "Three|a|A", "Two|b|B" }));
}

TEST_F(ReportTest, NumbersShowInTheirShortestForm)
{
    // Whole numbers below 100,000 in digits, the rest as the shortest text that reads
    // back the same; on SQLite the exponent form where it is shorter.
    std::vector<std::pair<std::string, std::string>> cases { { "0", "0" },         { "7", "7" },
                                                             { "-3", "-3" },       { "12.5", "12.5" },
                                                             { "99999", "99999" }, { "-99999", "-99999" },
                                                             { "0.1", "0.1" },     { "-1234.25", "-1234.25" } };
    if (backend() == Backend::SQLite)
        cases.insert(cases.end(), { { "100000", "1e+05" }, { "123456", "123456" }, { "-1e6", "-1e+06" },
                                    { "99999.5", "99999.5" } });
    std::string sql = R"(CREATE TABLE NUMS (N INTEGER PRIMARY KEY, "V" REAL);)";
    for (std::size_t i = 0; i < cases.size(); ++i)
        sql += "INSERT INTO NUMS VALUES (" + std::to_string(i) + ", " + cases[i].first + ");";
    work.writeMenu({ row("&File", "Open", 1, 1) });
    work.sql(sql);
    work.writeFile("NUMS.report", R"({"title": "Numbers", "table": "NUMS", "fields": ["V"]})");
    startHost();
    ASSERT_NE(host->d().openReport("NUMS"), 0u) << host->errorMessage();
    std::vector<std::string> expected { "V" };
    for (const auto& [value, shown] : cases)
        expected.push_back(shown);
    EXPECT_EQ(cells("Numbers"), expected);
}

TEST_F(ReportTest, FieldTheTableLacksIsRefusedByName)
{
    work.writeMenu({ row("&File", "Open", 1, 1) });
    work.writeFile("BAD.report", R"({"title": "Bad", "table": "MENU", "fields": ["Item", "Colour"]})");
    startHost();
    EXPECT_EQ(host->d().openReport("BAD"), 0u);
    EXPECT_EQ(host->errorCode(), host::ErrorCode::FieldNotFound);
    EXPECT_EQ(host->errorMessage(), "Table \"MENU\" has no field \"Colour\".");
}

} // namespace
} // namespace test
