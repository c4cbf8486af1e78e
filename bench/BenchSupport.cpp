/*
 * Makes the menu tables that the benchmarks run on, and runs the benchmarks themselves. A request
 * for a table goes through a cache: on the first one a generator fills the rows in memory,
 * writeDatabase stores them in a SQLite file, and later requests get the same table until
 * releaseTables. generate writes each row and its entry of the hand-built tree in one pass, so the
 * two describe the same menu. runBenchmarks sets up Qt, lets SummaryReporter collect the times,
 * and hands them to the caller's summarize before it drops the tables.
 */
#include "BenchSupport.h"

#include "QtEnvironment.h"
#include "host/Constants.h"

#include <QApplication>
#include <QFile>

#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string_view>

namespace bench {

namespace {

constexpr std::array<const char*, 12> kCommands { "MenuEditUndo",   "MenuEditCut",    "MenuEditCopy",
                                                  "MenuEditPaste",  "MenuEditRedo",   "MenuEditSelectAll",
                                                  "MenuFileExit",   "MenuViewSpeedBar", "MenuWindowTile",
                                                  "MenuWindowCascade", "MenuWindowNext", "MenuHelpAbout" };
// The key is Parent and Item, so a popup's separator rows differ in letter case,
// which the builder ignores. No bars or breaks: a popup with one shows in columns, a
// widget of its own that the hand-built menu has no counterpart of (column_menu_bench
// measures it).
constexpr std::array<const char*, 8> kSeparators { "Separator", "separator", "SEPARATOR", "SEParator",
                                                   "sepaRATOR", "SeParAtOr", "sEpArAtOr", "SEPARATOr" };
// Every one of these occurs in "ABC": all rows are shown, so the hand-built tree
// holds the same entries as the one the builder shows.
constexpr std::array<const char*, 7> kSecurity { "", "A", "B", "AB", "C", "BC", "ABC" };

void check(int rc, sqlite3* db, const char* what)
{
    // SQLITE_DONE passes as well, since a step that finishes an insert returns it. The message is
    // the connection's latest error, so check has to come right after the call it judges.
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

void bindText(sqlite3_stmt* stmt, int i, const std::string& text)
{
    // Blank fields are stored as NULL, not as an empty string. Parent and Item are NOT NULL, so a
    // row without either fails its insert. SQLITE_TRANSIENT has SQLite take its own copy of the
    // text.
    if (text.empty())
        sqlite3_bind_null(stmt, i);
    else
        sqlite3_bind_text(stmt, i, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
}

void writeDatabase(const std::string& path, const std::vector<MenuRow>& rows)
{
    QFile::remove(QString::fromStdString(path));
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + path);
    exec(db, R"(CREATE TABLE "MENU" (
        "Parent" TEXT NOT NULL, "Item" TEXT NOT NULL, "Parent order" REAL, "Item order" REAL,
        "Host constant" TEXT, "Initial state" TEXT, "Accelerator keys" TEXT, "Exec" TEXT,
        "Multi_Instance?" TEXT, "Security" TEXT, "Lib" TEXT, "Param" TEXT, "Menu tag" REAL,
        PRIMARY KEY ("Parent", "Item")))");
    exec(db, R"(CREATE INDEX "Parent-Item-Order" ON "MENU" ("Parent order", "Item order"))");
    exec(db, R"(CREATE INDEX "Menu tag" ON "MENU" ("Menu tag"))");
    // One transaction for all rows; otherwise SQLite would commit each insert by itself, which is
    // far slower on a file.
    exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             R"(INSERT INTO "MENU" ("Parent", "Item", "Parent order", "Item order", "Host constant",
                                "Initial state", "Accelerator keys", "Security", "Menu tag")
                                VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))",
                             -1, &insert, nullptr),
          db, "prepare insert");
    for (const MenuRow& row : rows) {
        bindText(insert, 1, row.parent);
        bindText(insert, 2, row.item);
        sqlite3_bind_double(insert, 3, row.parentOrder);
        sqlite3_bind_double(insert, 4, row.itemOrder);
        bindText(insert, 5, row.constant);
        bindText(insert, 6, row.state);
        bindText(insert, 7, row.keys);
        bindText(insert, 8, row.security);
        if (row.tag > 0)
            sqlite3_bind_double(insert, 9, row.tag);
        else
            sqlite3_bind_null(insert, 9);
        check(sqlite3_step(insert), db, "insert");
        // The statement has to be reset before it can be bound and run again. A reset keeps the
        // old bindings, so the loop binds all nine values for each row, blanks included.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

std::string itemText(const std::string& item, const std::string& keys)
{
    return keys.empty() ? item : item + "\t    " + keys;
}

void generate(MenuTable& table, int rowCount, int rowsPerTag)
{
    // One row in 50 attaches a popup, with two popups at the least: 1,000 rows make 20, and the
    // other 980 are content.
    const int popups = std::max(2, rowCount / 50);
    // Popup i sits on the bar when i % 4 is 0 or 3; i % 4 == 1 nests in i - 1, and
    // i % 4 == 2 nests in i - 1 again, two levels down.
    const auto depth = [](int i) { return i % 4 == 1 ? 1 : i % 4 == 2 ? 2 : 0; };
    // Deeper popups come first and the bar's attachments last.
    const auto parentOrder = [&](int i) { return double((2 - depth(i)) * popups + i + 1); };
    const auto title = [](int i) { return "&Popup " + std::to_string(i + 1); };

    const int content = rowCount - popups; // every popup has one attaching row
    table.tree.popups.resize(std::size_t(popups));
    int k = 0;     // content rows so far
    int items = 0; // application items so far
    const int maxTag = host::UserMenuMax - host::UserMenu;
    for (int i = 0; i < popups; ++i) {
        // The remainder goes to the first popups, one row each: 1,010 rows make 20 popups and 990
        // content rows, so the first ten get 50 and the others 49.
        const int count = content / popups + (i < content % popups ? 1 : 0);
        const bool hasChild = i + 1 < popups && depth(i + 1) > 0;
        TreePopUp& popup = table.tree.popups[std::size_t(i)];
        popup.title = QString::fromStdString(title(i));
        int order = 0;
        std::size_t separators = 0;
        for (int j = 0; j < count; ++j, ++k) {
            // The child's row goes in halfway and uses up an order number but not j or k, so the
            // popup still gets its full count of content rows. The child is named by index, as its
            // own entries are filled on the next turn of the outer loop.
            if (hasChild && j == count / 2) {
                table.rows.push_back({ title(i), title(i + 1), parentOrder(i), double(++order), {}, {}, {}, {}, 0 });
                TreeEntry child;
                child.kind = TreeEntry::Kind::PopUp;
                child.text = QString::fromStdString(title(i + 1));
                child.popup = i + 1;
                popup.entries.push_back(std::move(child));
            }
            MenuRow row { title(i), {}, parentOrder(i), double(++order), {}, {}, {}, {}, 0 };
            TreeEntry entry;
            if (k % 5 == 0) {
                // Tags run from 1 to maxTag; past that, and with several rows a tag,
                // rows share tags.
                const int tag = (items++ / rowsPerTag) % maxTag + 1;
                row.tag = tag;
                row.item = "&Item " + std::to_string(items);
                // The first match wins: tag 38 satisfies the tests for G (38 % 11 is 5) and D (38
                // % 7 is 3) and gets G.
                row.state = tag % 13 == 6 ? "H" : tag % 11 == 5 ? "G" : tag % 7 == 3 ? "D" : "";
                if (tag % 3 == 0)
                    row.keys = "Ctrl+" + std::string(1, char('A' + tag % 26));
                row.security = kSecurity[std::size_t(tag) % kSecurity.size()];
                entry.id = std::int16_t(host::UserMenu + tag);
                entry.enabled = row.state != "D" && row.state != "G";
                entry.bold = row.state == "H";
            } else if (k % 5 == 4 && separators < kSeparators.size()) {
                // Each spelling serves once a popup, which keeps the key unique; after eight, the
                // rows due to be separators become commands instead.
                row.item = kSeparators[separators++];
                entry.kind = TreeEntry::Kind::Separator;
            } else {
                row.item = "Command &" + std::to_string(k);
                row.constant = kCommands[std::size_t(k) % kCommands.size()];
                if (k % 4 == 1)
                    row.keys = "Ctrl+Shift+" + std::string(1, char('A' + k % 26));
                if (k % 6 == 2)
                    row.security = "A";
                entry.id = host::constantNameToValue(row.constant);
            }
            if (entry.kind == TreeEntry::Kind::Item)
                entry.text = QString::fromStdString(itemText(row.item, row.keys));
            popup.entries.push_back(std::move(entry));
            table.rows.push_back(std::move(row));
        }
    }
    int barOrder = 0;
    for (int i = 0; i < popups; ++i) {
        if (depth(i) != 0)
            continue;
        // Above every order that parentOrder gives: with 20 popups, index 2 has 3, index 1 has 22,
        // index 0 has 41 and the highest is 60, so the bar's rows at 61 come last.
        table.rows.push_back({ "Main", title(i), double(3 * popups + 1), double(++barOrder), {}, {}, {}, {}, 0 });
        table.tree.bar.push_back(i);
    }
    std::set<int> tags;
    for (const MenuRow& row : table.rows)
        if (row.tag > 0 && tags.insert(row.tag).second)
            table.tags.push_back(row.tag);
}

// kTags tags, each held by `hidden` rows that "ABC" does not see and then, in index
// order, one row that it sees.
void generateHidden(MenuTable& table, int hidden)
{
    constexpr int kTags = 10;
    const std::string popup = "&Hidden";
    int order = 0;
    for (int tag = 1; tag <= kTags; ++tag) {
        // j runs through hidden itself: with hidden 3, "Item 1-0" to "Item 1-2" get Z and "Item
        // 1-3" has a blank code.
        for (int j = 0; j <= hidden; ++j) {
            MenuRow row { popup, "Item " + std::to_string(tag) + "-" + std::to_string(j), 1, double(++order),
                          {}, {}, {}, j < hidden ? "Z" : "", tag };
            table.rows.push_back(std::move(row));
        }
        table.tags.push_back(tag);
    }
    table.rows.push_back({ "Main", popup, 2, 1, {}, {}, {}, {}, 0 });
}

std::map<std::pair<int, int>, std::unique_ptr<MenuTable>>& tables()
{
    static std::map<std::pair<int, int>, std::unique_ptr<MenuTable>> cache;
    return cache;
}

template<typename Generate>
const MenuTable& cachedTable(std::pair<int, int> key, Generate&& generateRows)
{
    // A reference to the map's own slot, filled only after the file is written. If anything before
    // that throws, the slot stays empty and the next request starts afresh.
    std::unique_ptr<MenuTable>& slot = tables()[key];
    if (!slot) {
        auto table = std::make_unique<MenuTable>();
        if (!table->dir.isValid())
            throw std::runtime_error("no temporary folder");
        generateRows(*table);
        table->rowCount = int(table->rows.size());
        writeDatabase(table->databasePath(), table->rows);
        slot = std::move(table);
    }
    return *slot;
}

} // namespace

const MenuTable& menuTable(int rows, int rowsPerTag)
{
    return cachedTable({ rows, rowsPerTag }, [&](MenuTable& table) { generate(table, rows, rowsPerTag); });
}

const MenuTable& hiddenRowsTable(int hidden)
{
    return cachedTable({ -1, hidden }, [&](MenuTable& table) { generateHidden(table, hidden); });
}

// Every reference that menuTable or hiddenRowsTable gave out is dead after this, and the temporary
// folders are removed with their tables.
void releaseTables() { tables().clear(); }

void SummaryReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.error_occurred)
            continue;
        const std::pair<std::string, std::string> key { run.run_name.function_name, run.run_name.args };
        const auto keep = [&] {
            m_times[key] = run.GetAdjustedCPUTime();
            m_realTimes[key] = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters)
                m_counters[{ key, name }] = counter.value;
        };
        // A median replaces what single runs stored, and once it is stored a single run no longer
        // overwrites it; other aggregates, such as the mean, are passed over.
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name == "median") {
                keep();
                m_fromMedian[key] = true;
            }
        } else if (!m_fromMedian[key]) {
            keep();
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

double SummaryReporter::time(const std::string& name, const std::string& args) const
{
    const auto it = m_times.find({ name, args });
    return it == m_times.end() ? -1 : it->second;
}

double SummaryReporter::realTime(const std::string& name, int arg) const
{
    const auto it = m_realTimes.find({ name, std::to_string(arg) });
    return it == m_realTimes.end() ? -1 : it->second;
}

double SummaryReporter::counter(const std::string& name, const std::string& args, const std::string& counterName) const
{
    const auto it = m_counters.find({ { name, args }, counterName });
    return it == m_counters.end() ? -1 : it->second;
}

double ratio(double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; }

std::size_t heapInUse()
{
    // Blocks that malloc maps one by one are counted in hblkhd and not in uordblks, so both are
    // needed.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::string cell(double value, int decimals)
{
    if (value < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

int runBenchmarks(int argc, char** argv, void (*summarize)(const SummaryReporter&))
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Both environment steps come before QApplication, which reads the platform choice when it is
    // constructed.
    host::prepareQtEnvironment();
    QApplication app(argc, argv);
    // The machine's speed drifts over a run; with the repetitions of all benchmarks
    // interleaved, the drift falls on both sides of a ratio alike.
    std::vector<char*> args(argv, argv + argc);
    const bool interleavingGiven = std::any_of(args.begin(), args.end(), [](const char* arg) {
        return std::string_view(arg).starts_with("--benchmark_enable_random_interleaving");
    });
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!interleavingGiven)
        args.push_back(interleave);
    // Qt keeps argc and argv; benchmark reads its own copy.
    int count = int(args.size());
    // Initialize takes out the flags it knows and lowers count to match, so whatever is left is
    // unknown and ends the run with 1.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summarize(reporter);
    benchmark::Shutdown();
    releaseTables();
    return 0;
}

} // namespace bench
