#pragma once

#include "host/Host.h"
#include "host/TCursor.h"

#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Who sees what: the builder's rules (menu/MenuRules.h) run for each code string, and
// what its bar shows. Code strings that show the same rows show the same bar, so each
// set of visible rows is built once, however many code strings share it; an entry
// keeps, instead of a cell for every code string, the pattern of the builds that show
// it, and entries shown by the same builds share one pattern. The cost grows with the
// rows times the distinct sets of visible rows, not with the code strings.
enum class Cell : std::uint8_t { NotShown, Shown, Disabled, Grayed };

// One build, for every column whose code string shows its rows.
struct Build {
    std::string code; // the first column's
    bool built = false;
    std::vector<host::Box> boxes; // the boxes the builder shows for it
};

struct Column {
    QString code; // as given
    int build = 0;
};

struct Item {
    QString path;
    std::int16_t id = 0;
    int row = -1;     // the row it came from
    int pattern = 0;  // AccessMatrix::cells()
    // The builds where a choice of it runs another row than its own: build, row.
    std::vector<std::pair<int, int>> runsOther;
};

class AccessMatrix {
public:
    AccessMatrix(host::Host& host, host::TCursor& tcMenu) : m_host(host), m_tcMenu(tcMenu) { }
    // Builds the menu once for each set of visible rows among the code strings and
    // adds a column for each code string, repeated and blank ones included.
    void build(const std::vector<std::string>& codes);

    std::vector<Column> columns;
    std::vector<Build> builds;
    std::vector<Item> items; // in the order the bars show them

    Cell cell(const Item& item, int column) const;
    // The item's cell in every build, by build: shared by the items of one pattern.
    const std::vector<Cell>& cellsOf(const Item& item) const { return cells(item.pattern); }
    // The number of the row a choice of the item runs in that build; -1 for a host
    // command or where the build does not show it.
    int runOf(const Item& item, int build) const;
    int runOf(const Item& item, int build, const std::vector<Cell>& cells) const; // cells: cellsOf(item)
    // The row a choice of the item runs in that column, as ("Parent", "Item"); empty
    // for a host command or where the item is not shown.
    QString rowRun(const Item& item, int column) const;
    // The row of that number, as ("Parent", "Item").
    QString rowText(int row) const;

private:
    // A pattern is a chain of (build, cell) steps, the newest last; each step is kept
    // once for all the entries that share the chain so far.
    struct Step {
        int previous;
        int build;
        Cell cell;
    };
    int extend(int pattern, int build, Cell cell);
    const std::vector<Cell>& cells(int pattern) const;

    host::Host& m_host;
    host::TCursor& m_tcMenu;
    std::vector<std::pair<std::string, std::string>> m_keys; // each row's Parent and Item
    std::vector<Step> m_steps { { -1, -1, Cell::NotShown } };
    std::map<std::tuple<int, int, Cell>, int> m_stepOf;
    mutable std::map<int, std::vector<Cell>> m_cellsOf;
};

extern const QString kPathSeparator;
