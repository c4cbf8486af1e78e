// Report windows: a table's rows in key order, the fields the report names.
#include "TestSupport.h"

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
            header += (c ? "|" : "") + table->horizontalHeaderItem(c)->text().toStdString();
        rows.push_back(header);
        for (int r = 0; r < table->rowCount(); ++r) {
            std::string line;
            for (int c = 0; c < table->columnCount(); ++c)
                line += (c ? "|" : "") + table->item(r, c)->text().toStdString();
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
