/*
 * Checks the table MENU by building the menu from its rows once for each code string and reporting
 * what goes wrong. First the fields and the index are tested, then the rows are copied into memory
 * and fed to a fresh MenuAssembly per code string, which tells the rows that reach the bar from
 * those that fail. The later checks read these results, so they run only when no build went over a
 * limit. Findings wait in one slot per row until the end, so the report follows index order and
 * not the order of the checks.
 */
#include "MenuCheck.h"

#include "host/Host.h"
#include "host/TCursor.h"
#include "host/Text.h"

#include <algorithm>
#include <map>
#include <set>

using menu::MenuAssembly;
using menu::RowKey;
using Severity = Finding::Severity;

namespace {

// A row with every field the checker reads.
struct Row {
    menu::MenuTableRow built; // what the builder reads
    std::string exec, multi, lib, param, parentOrder, itemOrder;
    bool popUpRow = false;    // its Item names a popup that earlier rows fill
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string describeRow(const Row& row)
{
    return "(" + quoted(row.built.parent) + ", " + quoted(row.built.item) + ")";
}

// The letter after the first single "&", upper-cased; 0 when there is none.
char mnemonic(const std::string& text)
{
    // Stops one short of the end, so the character after "&" can be read and a trailing "&" gives
    // no letter. In "Save && E&xit" the pair is skipped as a literal "&" and the result is X.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return host::upper(std::string(1, text[i + 1]))[0];
    }
    return 0;
}

class Checker {
public:
    // Keeps references to both arguments, so the host and the report must outlive the checker.
    Checker(host::Host& host, CheckReport& report) : m_host(host), m_report(report) { }

    void run();

private:
    // Files a finding under its row: slot 0 is for the table, slot i + 1 for m_rows[i], so a
    // finding on m_rows[4] goes to slot 5. The index comes from pointer arithmetic, so row must be
    // null or point into m_rows itself, never to a copy, and m_pending must already have that
    // slot.
    void add(Severity severity, const Row* row, std::string message, std::string fix)
    {
        Finding finding { severity, std::nullopt, std::move(message), std::move(fix) };
        if (row)
            finding.row = RowKey { row->built.parent, row->built.item };
        m_pending[row ? std::size_t(row - m_rows.data()) + 1 : 0].push_back(std::move(finding));
    }
    bool checkTable(host::TCursor& tcMenu);
    void readRows(host::TCursor& tcMenu, const menu::MenuFields& fields);
    // False when a build went over a limit; the checks after it must then not run, as m_onBar and
    // m_developerErrors are incomplete.
    bool buildEveryCode();
    void checkNeverShown();
    void checkCircles();
    void checkTags();
    void checkCommands();
    void checkTexts();
    // Whether two rows show together for some code string.
    bool together(const Row& a, const Row& b) const
    {
        for (const std::string& code : m_report.codes)
            if (menu::isVisibleTo(a.built.security, code) && menu::isVisibleTo(b.built.security, code))
                return true;
        return false;
    }

    host::Host& m_host;
    CheckReport& m_report;
    std::vector<Row> m_rows;              // index order
    std::vector<bool> m_onBar;            // for some code string
    std::vector<std::set<std::string>> m_developerErrors; // per row: the codes
    std::vector<std::vector<Finding>> m_pending;           // the table's, then each row's
    std::map<std::string, std::string> m_keySequences;     // accelerator text read once
    // Filled by checkCircles and read by checkNeverShown, which leaves these popups out.
    std::set<std::string> m_inCircle;     // popups attached in a circle
};

// Goes on after a problem, so one run reports every missing field, every wrongly typed number
// field and a missing index together. False means the rows must not be read.
bool Checker::checkTable(host::TCursor& tcMenu)
{
    bool usable = true;
    const std::string table = quoted(m_report.tableName);
    for (const std::string& name : menu::menuFieldNames()) {
        int field = -1;
        try {
            // Raises a failure for a missing field. The loop then moves on, since without a field
            // number there is no type to test.
            field = tcMenu.fieldNo(name);
        } catch (const host::Failure&) {
            add(Severity::Error, nullptr, "table " + table + " has no field " + quoted(name) + ": nothing is built",
                "add the field " + quoted(name) + (menu::isNumberFieldName(name) ? " as a number (REAL)" : " as text"));
            usable = false;
            continue;
        }
        if (menu::isNumberFieldName(name) && !tcMenu.isNumberField(field)) {
            add(Severity::Error, nullptr,
                "field " + quoted(name) + " is no number field: numbers kept as text sort as text (\"10\" before \"2\"); "
                    "nothing is built",
                "declare " + quoted(name) + " REAL (menudesk import makes the table with proper types)");
            usable = false;
        }
    }
    // Besides testing that the index exists, this puts the cursor on it, and readRows relies on
    // that order for its scan.
    if (!tcMenu.switchIndex(menu::kOrderIndex)) {
        add(Severity::Error, nullptr, "table " + table + " has no index \"Parent-Item-Order\": nothing is built",
            "CREATE INDEX \"Parent-Item-Order\" ON " + table + " (\"Parent order\", \"Item order\")");
        usable = false;
    }
    return usable;
}

// Copies the rows in index order. Nothing may be added to m_rows afterwards, because m_onBar,
// m_developerErrors and m_pending are sized by it and use its positions.
void Checker::readRows(host::TCursor& tcMenu, const menu::MenuFields& f)
{
    std::set<std::string> parents;
    tcMenu.scan([&] {
        Row row;
        row.built = menu::readRow(tcMenu, f);
        row.exec = tcMenu.value(f.exec);
        row.multi = tcMenu.value(f.multi);
        row.lib = tcMenu.value(f.lib);
        row.param = tcMenu.value(f.param);
        row.parentOrder = tcMenu.value(f.parentOrder);
        row.itemOrder = tcMenu.value(f.itemOrder);
        // Looks only at rows already read. After ("File", "Open"), the row ("Main", "File") is a
        // popup row; had it come first, it would count as a plain item. The row's own Parent is
        // added after this test.
        row.popUpRow = parents.count(row.built.item) > 0;
        // Rows of one popup come together: insert each Parent once.
        if (m_rows.empty() || m_rows.back().built.parent != row.built.parent)
            parents.insert(row.built.parent);
        m_rows.push_back(std::move(row));
    });
}

// The index must order rows by "Parent order", then "Item order".
bool ordered(const Row& a, const Row& b)
{
    // Text that does not start with a number, blank text included, counts as 0 instead of stopping
    // the check.
    const auto number = [](const std::string& text) {
        try {
            return std::stod(text);
        } catch (...) {
            return 0.0;
        }
    };
    const double pa = number(a.parentOrder), pb = number(b.parentOrder);
    // Equal pairs count as ordered, so two rows with the same numbers give no warning.
    return pa < pb || (pa == pb && number(a.itemOrder) <= number(b.itemOrder));
}

// Runs one build per code string over all rows and merges the results: a row is on the bar when
// any code string puts it there. Notes are gathered first and reported afterwards, when it is
// known which rows show at all.
bool Checker::buildEveryCode()
{
    m_onBar.assign(m_rows.size(), false);
    m_developerErrors.assign(m_rows.size(), {});
    // Keyed by row and note, so a popup that is empty for several code strings gives one finding
    // instead of one per code string.
    std::map<std::pair<int, MenuAssembly::Note>, std::vector<std::string>> notes;
    for (const std::string& code : m_report.codes) {
        MenuAssembly assembly(m_host, m_report.tableName, code, MenuAssembly::Output::RowsOnly);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const MenuAssembly::Result result = assembly.addRow(m_rows[i].built);
            if (result.outcome == MenuAssembly::Outcome::DeveloperError)
                m_developerErrors[i].insert(code);
            // One build over a limit ends the whole check of rows: the finding names the row and
            // code string, and the notes gathered so far are dropped.
            if (result.outcome == MenuAssembly::Outcome::LimitExceeded) {
                add(Severity::Error, &m_rows[i], result.message + " Nothing is built for code string " + quoted(code),
                    "keep popups at most " + std::to_string(menu::kMaxPopUpDepth) + " levels deep and a bar within "
                        + std::to_string(menu::kMaxMenuEntries) + " entries");
                return false;
            }
        }
        // Positions here are those of the addRow calls, which are the positions in m_rows because
        // every row was added in order.
        const std::vector<bool> on = assembly.rowsOnBar();
        for (std::size_t i = 0; i < on.size(); ++i)
            m_onBar[i] = m_onBar[i] || on[i];
        for (const auto& [row, note] : assembly.notes())
            notes[{ row, note }].push_back(code);
    }
    for (const auto& [where, codes] : notes) {
        const auto [row, note] = where;
        const Row& r = m_rows[std::size_t(row)];
        // Only what shows matters to a user.
        if (!m_onBar[std::size_t(row)])
            continue;
        // Names no code string when all of them give the note, otherwise the first one built that
        // does. With the code strings "", A, B and AB, a note from A and AB is reported for "A".
        const std::string forCodes = codes.size() == m_report.codes.size() ? "" : " for code string " + quoted(codes.front());
        switch (note) {
        case MenuAssembly::Note::EmptyPopUp:
            add(Severity::Warning, &r, "popup " + quoted(r.built.item) + " holds no item" + forCodes,
                "give it an item every user who sees it may use, or a security code");
            break;
        case MenuAssembly::Note::SeparatorFirst:
            add(Severity::Warning, &r, "a separator comes first in " + quoted(r.built.parent) + forCodes, "remove it");
            break;
        case MenuAssembly::Note::SeparatorDoubled:
            add(Severity::Warning, &r, "a separator follows another in " + quoted(r.built.parent) + forCodes, "remove one");
            break;
        case MenuAssembly::Note::SeparatorLast:
            add(Severity::Warning, &r, "a separator comes last in " + quoted(r.built.parent) + forCodes, "remove it");
            break;
        }
    }
    return true;
}

// Gives each row that no code string shows one reason, tried in this order: it lies right under
// Main without being a popup, it comes after the row that attaches its popup, or its popup never
// reaches the bar. Needs the results of buildEveryCode and checkCircles.
void Checker::checkNeverShown()
{
    // Where each popup is attached: its attaching rows, by popup text.
    std::map<std::string, std::vector<int>> attachedAt;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].popUpRow)
            attachedAt[m_rows[i].built.item].push_back(int(i));
    std::set<std::string> reported; // popups whose rows were reported once
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        const std::string& parent = r.built.parent;
        // A skipped row has its own finding; so do popups in a circle.
        if (m_onBar[i] || !m_developerErrors[i].empty() || m_inCircle.count(parent))
            continue;
        if (host::upper(parent) == "MAIN" && !r.popUpRow) {
            add(Severity::Warning, &r, "a row right under \"Main\" never shows: the bar holds popups only",
                "put it in a popup");
            continue;
        }
        const auto at = attachedAt.find(parent);
        if (at != attachedAt.end()) {
            // The lists were filled in index order, so the front is the earliest attaching row.
            // With ("File", "Open"), ("Main", "File"), ("File", "Exit") at 0, 1 and 2, the last
            // row is reported, because File was attached at 1.
            const int first = at->second.front();
            if (first < int(i)) {
                const Row& a = m_rows[std::size_t(first)];
                add(Severity::Warning, &r,
                    "this row comes after the row " + describeRow(a) + " that attaches its popup, and never shows",
                    "give it a \"Parent order\" below " + a.parentOrder + ", or move the attaching row later");
                continue;
            }
        }
        // One finding speaks for all rows of the popup, placed on the first of them to get this
        // far.
        if (reported.insert(parent).second) {
            // Follow the popup up its chain to where it stops short of the bar.
            std::string chain = quoted(parent), top = parent;
            // Ends the walk when a popup comes up twice. A popup that hangs below a circle is not
            // in m_inCircle itself, so its chain could otherwise run round forever.
            std::set<std::string> seen { parent };
            for (auto up = attachedAt.find(top); up != attachedAt.end();) {
                const std::string& next = m_rows[std::size_t(up->second.front())].built.parent;
                if (host::upper(next) == "MAIN" || !seen.insert(next).second)
                    break;
                // If Recent is attached in File and File nowhere, the chain reads "Recent" in
                // "File" and top ends as File, the popup the suggested fix attaches to Main.
                chain += " in " + quoted(next);
                top = next;
                up = attachedAt.find(top);
            }
            add(Severity::Warning, &r,
                "popup " + chain + " never reaches the bar: its rows never show",
                "attach " + quoted(top) + " with a row of Parent \"Main\" and Item " + quoted(top)
                    + " after its own rows");
        }
    }
}

void Checker::checkCircles()
{
    // Popup A in B: an edge A -> B. A popup is in a circle when following the edges
    // from it comes back to it; each circle is reported once.
    std::map<std::string, std::vector<std::pair<std::string, int>>> edges;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].popUpRow)
            edges[m_rows[i].built.item].emplace_back(m_rows[i].built.parent, int(i));
    std::set<std::string> done;
    for (const auto& [start, out] : edges) {
        if (done.count(start))
            continue;
        // Iterative depth-first search from start, keeping the path.
        std::vector<std::pair<std::string, std::size_t>> path { { start, 0 } };
        // onPath holds the popups of the present path, visited all those met from this start. A
        // popup enters the path at most once per start, so the search ends.
        std::set<std::string> onPath { start }, visited { start };
        while (!path.empty()) {
            // References into the path: advancing next here is what lets the search resume at the
            // following edge when it comes back to this popup. They are fetched anew on each pass
            // because growing the vector can invalidate them.
            auto& [node, next] = path.back();
            const auto it = edges.find(node);
            if (it == edges.end() || next >= it->second.size()) {
                // Erased before the pop, since node refers to the element the pop destroys.
                onPath.erase(node);
                path.pop_back();
                continue;
            }
            const auto [target, row] = it->second[next++];
            // The path now holds exactly the popups of the circle. For A in B and B in A, starting
            // at A, the text is "A" in "B" in "A", and the finding goes to the row that attaches
            // B. A popup attached in itself matches at the first edge.
            if (target == start) {
                std::string circle;
                for (const auto& step : path)
                    circle += quoted(step.first) + " in ";
                add(Severity::Warning, &m_rows[std::size_t(row)], "popups attached in a circle: " + circle + quoted(start),
                    "attach each popup to one parent, leading to \"Main\"");
                // Marks all members as done, so the same circle is not found again from B or
                // another member.
                for (const auto& step : path) {
                    done.insert(step.first);
                    m_inCircle.insert(step.first);
                }
                break;
            }
            if (!onPath.count(target) && visited.insert(target).second) {
                onPath.insert(target);
                path.emplace_back(target, 0);
            }
        }
        done.insert(start);
    }
}

// Reports the rows whose id could not be made, then tags used twice among the plain items. Popups,
// separators and rows with a constant take no part in the second test.
void Checker::checkTags()
{
    std::map<std::int16_t, int> firstOfId; // application ids, first row in index order
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        if (!m_developerErrors[i].empty()) {
            std::string reason;
            try {
                // The builds kept only the code strings for which the row failed, so the id is
                // worked out again to get the reason.
                menu::itemId(r.built.constant, r.built.tag);
            } catch (const host::Failure& failure) {
                reason = failure.message();
            }
            const bool constant = !host::isBlank(r.built.constant);
            add(Severity::Error, &r, "\"Developer Error!\" box \"Invalid constant or tag: " + r.built.tag + "\": " + reason,
                constant ? std::string("use one of the host's command names (menudesk's README lists them)")
                         : std::string("give the item a whole tag from 1 to 2000"));
            continue;
        }
        if (r.popUpRow || menu::rowKind(r.built.item) != menu::RowKind::Item || !host::isBlank(r.built.constant))
            continue;
        std::int16_t id = 0;
        try {
            // No build reported a developer error for this row, so a tag that fails here is passed
            // over without a finding.
            id = menu::itemId({}, r.built.tag);
        } catch (const host::Failure&) {
            continue;
        }
        // emplace keeps the first row for an id. If rows 3, 7 and 9 all have tag 12, then 7 and 9
        // are both reported against 3. The number is compared, not the text of the tag.
        const auto [first, fresh] = firstOfId.emplace(id, int(i));
        if (!fresh) {
            const Row& f = m_rows[std::size_t(first->second)];
            add(Severity::Warning, &r,
                "tag " + r.built.tag + " is also the tag of " + describeRow(f)
                    + ": a shown item runs its own row, but id " + std::to_string(id)
                    + " from any other caller runs " + describeRow(f) + ", the first in index order",
                "give every item a tag of its own");
        }
    }
}

// Asks the host whether each item's form or method is there, without running it. Rows that never
// show are checked too, as m_onBar is not consulted.
void Checker::checkCommands()
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        if (r.popUpRow || menu::rowKind(r.built.item) != menu::RowKind::Item || !host::isBlank(r.built.constant))
            continue;
        // Compared exactly, so a small y is reported as well.
        if (r.multi != "" && r.multi != "Y" && r.multi != "N")
            add(Severity::Warning, &r, "\"Multi_Instance?\" is " + quoted(r.multi) + ": only Y allows several windows",
                "write Y, N or leave it blank");
        if (r.exec == "Form") {
            const menu::FormParam parts = menu::splitFormParam(r.param);
            if (!parts.proper()) {
                add(Severity::Warning, &r, "the Form row's Param " + quoted(r.param)
                        + " is not FILE|Title: the choice shows \"Improper form name specification\"",
                    "write the form file's name, a bar and the window title");
            } else if (const std::string file(parts.file); !m_host.canOpenForm(file)) {
                add(Severity::Error, &r, "form " + quoted(file) + " cannot open: " + m_host.errorMessage(),
                    "put the form file in the application's folder, with registered form code");
            }
        } else if (r.exec == "Method") {
            // The host's error message is read right after the question fails, while it still
            // belongs to this row.
            if (!m_host.hasMethod(r.lib, r.param))
                add(Severity::Error, &r, "method " + quoted(r.param) + " of library " + quoted(r.lib)
                        + " cannot run: " + m_host.errorMessage(),
                    "name a registered library and one of its methods");
        } else {
            add(Severity::Warning, &r, "\"Exec\" is " + quoted(r.exec) + ", not exactly \"Form\" or \"Method\": the item does nothing",
                "write Form or Method");
        }
    }
}

// The first loop tests each row alone and groups the shown items by popup and by keys; the two
// loops after it look for clashes inside those groups.
void Checker::checkTexts()
{
    std::map<std::string, std::vector<int>> byParent; // shown entries of each popup
    std::map<std::string, std::vector<int>> byKeys;   // shown items by accelerator
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        const bool item = menu::rowKind(r.built.item) == menu::RowKind::Item;
        // Comes before the test for shown items, so separators and hidden rows have their state
        // letters checked too. Only the first unknown letter of a row is reported.
        for (char c : r.built.state)
            if (c != ' ' && !menu::isStateLetter(c)) {
                add(Severity::Warning, &r, "state letter " + quoted(std::string(1, c)) + " sets nothing",
                    "use D (disabled), G (grayed), H (highlighted) or C");
                break;
            }
        if (!item || !m_onBar[i])
            continue;
        // size() counts bytes, so a text with accented letters may exceed the limit here and still
        // fit. Comparing with the text as shown settles it.
        if (r.built.item.size() > host::MenuTextShown && host::shownMenuText(r.built.item) != r.built.item)
            add(Severity::Warning, &r, "the text is longer than " + std::to_string(host::MenuTextShown)
                    + " characters: the menu shows its start and \"\u2026\"",
                "keep it within " + std::to_string(host::MenuTextShown) + " characters");
        // Main is matched in any case and so gathered under one name; other popup names must match
        // exactly.
        byParent[host::upper(r.built.parent) == "MAIN" ? "Main" : r.built.parent].push_back(int(i));
        if (!host::isBlank(r.built.keys)) {
            auto known = m_keySequences.find(r.built.keys);
            if (known == m_keySequences.end())
                known = m_keySequences.emplace(r.built.keys, host::keySequence(r.built.keys)).first;
            // Items are grouped by the sequence read from the text, not by the text as written, so
            // two spellings of the same keys meet in one group.
            const std::string& keys = known->second;
            if (keys.empty())
                add(Severity::Warning, &r, "accelerator text " + quoted(r.built.keys) + " is no key sequence",
                    "write keys such as Ctrl+X, or leave it blank");
            else
                byKeys[keys].push_back(int(i));
        }
    }
    for (const auto& [parent, rows] : byParent)
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const Row& r = m_rows[std::size_t(rows[j])];
            const char letter = mnemonic(r.built.item);
            if (!letter)
                continue;
            // Compares with the earlier entries only and stops at the first clash. For &Save,
            // &Send and &Sort shown together, Send and Sort are each reported against Save.
            // Entries that no code string shows together do not clash.
            for (std::size_t k = 0; k < j; ++k) {
                const Row& other = m_rows[std::size_t(rows[k])];
                if (mnemonic(other.built.item) == letter && together(r, other)) {
                    add(Severity::Warning, &r, "Alt+" + std::string(1, letter) + " is also the letter of "
                            + quoted(other.built.item) + " in " + quoted(parent),
                        "give one of them another & letter");
                    break;
                }
            }
        }
    for (const auto& [keys, rows] : byKeys)
        for (std::size_t j = 1; j < rows.size(); ++j) {
            const Row& r = m_rows[std::size_t(rows[j])];
            const Row& first = m_rows[std::size_t(rows[0])];
            // Every later row is measured against the first one with these keys, and only if some
            // code string shows both.
            if (together(r, first))
                add(Severity::Warning, &r, "accelerator " + keys + " is also shown for " + describeRow(first),
                    "give each item keys of its own");
        }
}

void Checker::run()
{
    host::TCursor tcMenu(m_host);
    if (!tcMenu.open("MENU"))
        throw host::Failure(m_host.errorCode(), m_host.errorMessage());
    m_report.tableName = tcMenu.tableName();
    // Slot 0 must exist before checkTable, which may already add findings about the table.
    m_pending.resize(1);
    if (checkTable(tcMenu)) {
        readRows(tcMenu, menu::menuFields(tcMenu));
        m_pending.resize(m_rows.size() + 1);
        // is_sorted passes the later element first and fails when the comparison is true, hence
        // the swapped names. Negating ordered gives a strict "greater", so equal neighbours pass:
        // 10, 20, 20 is in order, while 10, 20, 15 is not.
        if (!std::is_sorted(m_rows.begin(), m_rows.end(),
                            [](const Row& next, const Row& prev) { return !ordered(prev, next); }))
            add(Severity::Warning, nullptr, "the index \"Parent-Item-Order\" does not order the rows by \"Parent order\", then \"Item order\"",
                "make it on (\"Parent order\", \"Item order\")");
        std::vector<std::string> codes;
        for (const Row& r : m_rows)
            codes.push_back(r.built.security);
        m_report.codes = defaultCodeStrings(codes);
        if (buildEveryCode()) {
            // Must come before checkNeverShown, which would otherwise report the popups of a
            // circle a second time.
            checkCircles();
            checkNeverShown();
            checkTags();
            checkCommands();
            checkTexts();
        }
    }
    // Reached even when the table could not be built, so the findings made up to then still get
    // into the report.
    for (std::vector<Finding>& findings : m_pending)
        for (Finding& finding : findings)
            m_report.findings.push_back(std::move(finding));
}

} // namespace

int CheckReport::count(Severity severity) const
{
    return int(std::count_if(findings.begin(), findings.end(), [severity](const Finding& f) { return f.severity == severity; }));
}

CheckReport checkMenuTable(host::Host& host)
{
    CheckReport report;
    Checker(host, report).run();
    return report;
}

std::vector<std::string> defaultCodeStrings(const std::vector<std::string>& securityCodes)
{
    std::set<char> letterSet;
    std::set<std::string> written;
    for (const std::string& code : securityCodes) {
        if (host::isBlank(code))
            continue;
        // Upper case makes a and A one letter, so case does not double the number of combinations.
        const std::string upper = host::upper(code);
        written.insert(upper);
        for (char c : upper)
            if (c != ' ')
                letterSet.insert(c);
    }
    const std::vector<char> letters(letterSet.begin(), letterSet.end());
    std::vector<std::string> codes;
    if (int(letters.size()) <= kMaxCodeLetters) {
        std::vector<std::string> subsets;
        // Each bit of mask picks one letter: with A, B and C, mask 5 has bits 0 and 2 set and
        // gives AC. Without any letters the loop runs once and gives the empty string. At
        // kMaxCodeLetters, 10, there are 1024 combinations, each costing a build of all rows.
        for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
            std::string code;
            for (std::size_t i = 0; i < letters.size(); ++i)
                if (mask & (1u << i))
                    code += letters[i];
            subsets.push_back(code);
        }
        // Shorter strings first, then alphabetical: A, B, AB, C in mask order becomes A, B, C, AB.
        // Findings that name one code string thus tend to name a short one.
        std::stable_sort(subsets.begin(), subsets.end(),
                         [](const std::string& a, const std::string& b) { return a.size() < b.size() || (a.size() == b.size() && a < b); });
        codes = subsets;
    } else {
        codes.push_back("");
        codes.push_back(std::string(letters.begin(), letters.end()));
    }
    // Combinations have their letters in alphabetical order, so a code written BA is not found as
    // AB and is added at the end. A code with a space inside is added likewise.
    for (const std::string& code : written)
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    return codes;
}
