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
// levels), 20% application items, the rest host command items with a few separators,
// bars and breaks, in a valid creation order. Made once per size and kept until
// releaseTables().
const MenuTable& menuTable(int rows);
void releaseTables();

// Prints what the console reporter prints and keeps each benchmark's time, so that
// a program can print its ratios after the run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // CPU time per iteration, in the run's time unit, of benchmark `name` at `rows`:
    // the median when repetitions ran, else the single run; < 0 when it did not run.
    double time(const std::string& name, int rows) const;
    // The same in wall-clock time: where another process (a database server) does part
    // of the work, CPU time would leave that part out.
    double realTime(const std::string& name, int rows) const;

private:
    std::map<std::pair<std::string, int>, double> m_times;
    std::map<std::pair<std::string, int>, double> m_realTimes;
    std::map<std::pair<std::string, int>, bool> m_fromMedian;
};

// A figure with that many decimals, or "-" for a negative value: a benchmark that
// did not run (filtered out, or failed).
std::string cell(double value, int decimals);

// Runs the registered benchmarks inside a QApplication (offscreen unless
// QT_QPA_PLATFORM says otherwise), then hands the figures to summarize.
int runBenchmarks(int argc, char** argv, void (*summarize)(const SummaryReporter&));

} // namespace bench
