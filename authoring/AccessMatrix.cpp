/*
 * Reads the menu table once, runs the builder's assembly for each distinct set of visible rows,
 * and answers for an item and a column whether the item shows and which row a choice of it runs.
 * build() fills columns, builds and items; the queries then turn a column into its build and an
 * item's pattern into cells. Patterns are numbers into the step list that extend() grows, and
 * cells() unrolls them on demand into a cache. The queries index without range checks, so they
 * need a finished build() and arguments that came from it.
 */
#include "AccessMatrix.h"

#include "MenuRules.h"
#include "host/Constants.h"
#include "host/Failure.h"

#include <algorithm>

const QString kPathSeparator = QString::fromUtf8(" \u203a ");

// Returns the number of the chain made of pattern plus this step, adding the step if no entry has
// taken it before. Step 0 is the empty chain: two items first shown in build 0 both go from 0 to
// step 1, and they part when a later build treats them differently.
int AccessMatrix::extend(int pattern, int build, Cell cell)
{
    const auto [at, fresh] = m_stepOf.emplace(std::make_tuple(pattern, build, cell), int(m_steps.size()));
    if (fresh)
        m_steps.push_back({ pattern, build, cell });
    return at->second;
}

// Walks the chain from its newest step back to step 0; a build with no step on it keeps NotShown.
// A map's nodes stay put when others are added, so the returned reference holds until build()
// clears the cache.
const std::vector<Cell>& AccessMatrix::cells(int pattern) const
{
    auto known = m_cellsOf.find(pattern);
    if (known == m_cellsOf.end()) {
        std::vector<Cell> cells(builds.size(), Cell::NotShown);
        for (int step = pattern; step > 0; step = m_steps[std::size_t(step)].previous)
            cells[std::size_t(m_steps[std::size_t(step)].build)] = m_steps[std::size_t(step)].cell;
        known = m_cellsOf.emplace(pattern, std::move(cells)).first;
    }
    return known->second;
}

Cell AccessMatrix::cell(const Item& item, int column) const
{
    return cells(item.pattern)[std::size_t(columns[std::size_t(column)].build)];
}

QString AccessMatrix::rowText(int row) const
{
    const auto& [parent, text] = m_keys[std::size_t(row)];
    return "(\"" + QString::fromStdString(parent) + "\", \"" + QString::fromStdString(text) + "\")";
}

int AccessMatrix::runOf(const Item& item, int build) const
{
    return runOf(item, build, cellsOf(item));
}

int AccessMatrix::runOf(const Item& item, int build, const std::vector<Cell>& cells) const
{
    if (!menu::isApplicationId(item.id) || cells[std::size_t(build)] == Cell::NotShown)
        return -1;
    for (const auto& [other, row] : item.runsOther)
        if (other == build)
            return row;
    // runsOther lists the exceptions alone, so an item not listed for this build runs its own row.
    return item.row;
}

QString AccessMatrix::rowRun(const Item& item, int column) const
{
    const int row = runOf(item, columns[std::size_t(column)].build);
    return row < 0 ? QString() : rowText(row);
}

void AccessMatrix::build(const std::vector<std::string>& codes)
{
    // The table as the builder reads it, once. A table it cannot use gives every code
    // string the builder's one box and no bar.
    std::vector<menu::MenuTableRow> rows;
    std::string fault;
    const std::string table = m_tcMenu.tableName();
    if (!m_tcMenu.switchIndex(menu::kOrderIndex)) {
        fault = "Unable to use " + table + "->Parent-Item-Order index.";
    } else {
        try {
            const menu::MenuFields fields = menu::menuFields(m_tcMenu);
            const std::vector<int> read { fields.parent, fields.item, fields.constant, fields.state,
                                          fields.keys,   fields.security, fields.tag };
            m_tcMenu.scan(read, [&] { rows.push_back(menu::readRow(m_tcMenu, fields)); });
        } catch (const host::Failure& failure) {
            fault = failure.message();
            // Rows read before the failure go too: with no codes to tell them apart, the code
            // strings then share one build, which carries the box.
            rows.clear();
        }
    }
    m_keys.clear();
    for (const menu::MenuTableRow& row : rows)
        m_keys.emplace_back(row.parent, row.item);

    // The codes the rows carry, each once: a code string's build depends only on
    // which of them it shows.
    std::map<std::string, int> securityOf;
    std::vector<int> securityOfRow;
    for (const menu::MenuTableRow& row : rows)
        securityOfRow.push_back(securityOf.emplace(row.security, int(securityOf.size())).first->second);

    std::map<std::vector<bool>, int> buildOf;
    std::map<std::vector<int>, Item> found; // by the rows of its path: the bar's order
    for (const std::string& code : codes) {
        std::vector<bool> shows(securityOf.size());
        // With codes A and B numbered 0 and 1, a string that shows just A gives {true, false};
        // another string with that vector reuses its build.
        for (const auto& [security, number] : securityOf)
            shows[std::size_t(number)] = menu::isVisibleTo(security, code);
        const auto [known, fresh] = buildOf.emplace(shows, int(builds.size()));
        columns.push_back({ QString::fromStdString(code), known->second });
        if (!fresh)
            continue;
        const int b = known->second;
        builds.push_back({ code, false, {} });
        if (!fault.empty()) {
            builds.back().boxes.push_back({ host::Box::Kind::Stop, "Error", fault });
            continue;
        }

        menu::MenuAssembly assembly(m_host, table, code, menu::MenuAssembly::Output::RowsOnly);
        bool limited = false;
        for (const menu::MenuTableRow& row : rows) {
            const menu::MenuAssembly::Result result = assembly.addRow(row);
            if (result.outcome == menu::MenuAssembly::Outcome::DeveloperError) {
                builds.back().boxes.push_back({ host::Box::Kind::Stop, "Developer Error!", result.message });
            } else if (result.outcome == menu::MenuAssembly::Outcome::LimitExceeded) {
                builds.back().boxes.push_back({ host::Box::Kind::Stop, "Error", result.message });
                // A build past the limit keeps built false and adds no step to an item, so its
                // cells read NotShown.
                limited = true;
                break;
            }
        }
        if (limited)
            continue;
        builds.back().built = true;

        const std::vector<int> runs = assembly.shownRowNumbers();
        std::vector<int> pathRows;
        std::vector<QString> pathTexts;
        assembly.forEachEntry([&](int depth, int row, menu::MenuAssembly::EntryKind kind, std::int16_t id) {
            // depth is the number of popups around the entry, so cutting the path to it drops the
            // popups already left.
            pathRows.resize(std::size_t(depth));
            pathTexts.resize(std::size_t(depth));
            const QString text = QString::fromStdString(rows[std::size_t(row)].item).section('\t', 0, 0);
            if (kind == menu::MenuAssembly::EntryKind::PopUp) {
                pathRows.push_back(row);
                pathTexts.push_back(text);
                return;
            }
            if (kind != menu::MenuAssembly::EntryKind::Item)
                return;
            // Row numbers, not texts, make the key, so two items of one text stay apart. {2, 0} is
            // row 0 in the popup of row 2 and sorts before {5, 3}.
            std::vector<int> key = pathRows;
            key.push_back(row);
            auto at = found.find(key);
            if (at == found.end()) {
                QString path;
                for (const QString& popUp : pathTexts)
                    path += popUp + kPathSeparator;
                at = found.emplace(std::move(key), Item { path + text, id, row, 0, {} }).first;
            }
            Item& item = at->second;
            const std::int16_t attributes = menu::menuAttributes(rows[std::size_t(row)].state);
            // Disabled wins when both bits are set.
            const Cell cell = attributes & host::MenuDisabled ? Cell::Disabled
                : attributes & host::MenuGrayed               ? Cell::Grayed
                                                              : Cell::Shown;
            item.pattern = extend(item.pattern, b, cell);
            if (menu::isApplicationId(id)) {
                const int run = runs[std::size_t(id - host::UserMenu - 1)];
                if (run >= 0 && run != row)
                    item.runsOther.emplace_back(b, run);
            }
        });
    }
    items.clear();
    items.reserve(found.size());
    for (auto& [path, item] : found)
        items.push_back(std::move(item));
    // A cached vector is as long as the number of builds when it was made; dropping it keeps
    // cells() from returning a shorter one.
    m_cellsOf.clear();
}
