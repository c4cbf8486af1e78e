#pragma once

#include "host/Host.h"

#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// One row of a generated menu table. Empty text is a blank (NULL) field; tag 0 is a
// blank "Menu tag".
// Counts the boxes instead of showing them: a benchmark run raises none.
class CountingResponder : public host::DialogResponder {
public:
    std::string answer(const host::Box&) override
    {
        ++boxes;
        return "OK";
    }
    int boxes = 0;
};

struct MenuRow {
    std::string parent, item;
    double parentOrder = 0, itemOrder = 0;
    std::string constant, state, keys, security;
    int tag = 0;
};

// The menu a user with the code string "ABC" sees from the generated table, as a
// hand-written Qt program would hold it: popups with their entries, nested popups by
// index, the bar's popups in order. Texts are ready to hand to Qt.
struct TreeEntry {
    enum class Kind { Item, Separator, PopUp };
    Kind kind = Kind::Item;
    QString text;
    std::int16_t id = 0;
    bool enabled = true;
    bool bold = false;
    int popup = -1; // PopUp: index into MenuTree::popups
};
struct TreePopUp {
    QString title;
    std::vector<TreeEntry> entries;
};
struct MenuTree {
    std::vector<TreePopUp> popups;
    std::vector<int> bar;
};

// A generated application: the rows, the tree they make, and a working folder whose
// tables.db holds them as the menu table "MENU" (with the indexes "Parent-Item-Order"
// and "Menu tag", as the sample application's table has).
struct MenuTable {
    int rowCount = 0;
    std::vector<MenuRow> rows;
    MenuTree tree;
    std::vector<int> tags; // the application items' tags
    QTemporaryDir dir;

    std::string workDir() const { return dir.path().toStdString(); }
    std::string databasePath() const { return workDir() + "/tables.db"; }
};

// A table of about `rows` rows: 2% popups (a quarter nested one level, a quarter two
// levels), 20% application items, the rest host command items with a few separators
// (no bars or breaks), in a valid creation order. rowsPerTag application items in a row
// share a tag; tags run from 1 to 2,000 and start again after that, so above 10,000
// rows tags repeat anyway. Made once per size and kept until releaseTables().
const MenuTable& menuTable(int rows, int rowsPerTag = 1);
// Ten tags, each on `hidden` rows that the code string "ABC" does not see followed
// in index order by one row it sees: what a lookup walks past when the user's code
// hides rows that share a tag.
const MenuTable& hiddenRowsTable(int hidden);
void releaseTables();

// Prints what the console reporter prints and keeps each benchmark's time, so that
// a program can print its ratios after the run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // CPU time per iteration, in the run's time unit, of benchmark `name` with those
    // arguments ("10000", "1000/10"): the median when repetitions ran, else the single
    // run; < 0 when it did not run.
    double time(const std::string& name, const std::string& args) const;
    double time(const std::string& name, int arg) const { return time(name, std::to_string(arg)); }
    // The same in wall-clock time: where another process (a database server) does part
    // of the work, CPU time would leave that part out.
    double realTime(const std::string& name, int arg) const;
    // A counter of the same run; < 0 when there is none.
    double counter(const std::string& name, const std::string& args, const std::string& counterName) const;

private:
    using Key = std::pair<std::string, std::string>;
    std::map<Key, double> m_times;
    std::map<Key, double> m_realTimes;
    std::map<Key, bool> m_fromMedian;
    std::map<std::pair<Key, std::string>, double> m_counters;
};

// a / b, or -1 when either did not run.
double ratio(double a, double b);

// Bytes the heap has handed out and not taken back (malloc's own count, every arena).
std::size_t heapInUse();

// A figure with that many decimals, or "-" for a negative value: a benchmark that
// did not run (filtered out, or failed).
std::string cell(double value, int decimals);

// Runs the registered benchmarks inside a QApplication (offscreen unless
// QT_QPA_PLATFORM says otherwise), then hands the figures to summarize.
int runBenchmarks(int argc, char** argv, void (*summarize)(const SummaryReporter&));

} // namespace bench
