#pragma once

#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QString>

#include <list>
#include <map>
#include <string>
#include <vector>

// Who sees what: the real builder run for each code string, and what its bar shows.
enum class Cell { NotShown, Shown, Disabled, Grayed };

struct Item {
    QString path;
    std::int16_t id = 0;
    std::map<int, Cell> cells;  // by column
    std::map<int, QString> rows; // by column: the row a choice runs
};

struct Column {
    QString code;
    bool built = false;
    std::vector<host::Box> boxes;
};

class AccessMatrix {
public:
    AccessMatrix(host::Host& host, host::Library& libUtil, host::TCursor& tcMenu)
        : m_host(host), m_libUtil(libUtil), m_tcMenu(tcMenu) { }
    // Builds the menu for the code string and adds its column: every item of the
    // shown bar, and for each application item the row a choice runs.
    void addColumn(const std::string& code);

    std::vector<Column> columns;
    std::list<Item> items; // in the order the bars show them

private:
    host::Host& m_host;
    host::Library& m_libUtil;
    host::TCursor& m_tcMenu;
    std::map<std::pair<QString, std::int16_t>, std::list<Item>::iterator> m_index;
};

extern const QString kPathSeparator;
