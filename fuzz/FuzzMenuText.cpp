// Random files of `menudesk export` through the reader that import and check use,
// the table made from them, and the writer: whatever the reader takes, the writer
// gives back as text that reads as the same table.
#include "MenuText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <sqlite3.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    MenuText table;
    try {
        table = readMenuText(bytes);
    } catch (const MenuTextError&) {
        return 0;
    }
    for (const MenuTextForm form : { MenuTextForm::Text, MenuTextForm::Csv }) {
        // A CSV row of one blank field is a blank line, which CSV readers skip.
        if (form == MenuTextForm::Csv && table.fields.size() == 1)
            continue;
        const MenuText again = readMenuText(writeMenuText(table, form));
        // CSV carries no types.
        if (again.fields != table.fields || (form == MenuTextForm::Text && again.types.size() != table.fields.size()))
            std::abort();
        if (again.rows.size() != table.rows.size())
            std::abort();
        for (std::size_t i = 0; i < table.rows.size(); ++i)
            if (again.rows[i].values != table.rows[i].values)
                std::abort();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK) {
        try {
            writeMenuTable(db, table);
        } catch (const std::runtime_error&) {
            // refused with a message: a row of a key taken, nan, what SQLite refuses
        }
    }
    sqlite3_close(db);
    return 0;
}
