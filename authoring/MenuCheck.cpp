/*
 * Checks a menu table by running the builder's own rules over it and turns what goes wrong into
 * findings with advice. Checker::run() reads the rows in index order, picks code strings with
 * coveringCodeStrings(), builds the bar for each of them, and then lets the separate checks read
 * what the builds recorded in m_onBar, m_seen and m_developerErrors. Findings wait in m_pending,
 * by table, row and folder, until run() moves them into the report. The order matters: the later
 * checks need the builds done, and the search for rows that do not show needs the circles first.
 */
#include "MenuCheck.h"

#include "ApplicationFile.h"
#include "FormFile.h"
#include "host/Constants.h"
#include "host/Host.h"
#include "host/TCursor.h"
#include "host/Text.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <unordered_map>

using menu::MenuAssembly;
using menu::RowKey;
using Severity = Finding::Severity;

namespace {

// A row with every field the checker reads.
struct Row {
    menu::MenuTableRow built; // what the builder reads
    std::string exec, multi, lib, param, parentOrder, itemOrder;
    bool popUpRow = false;    // its Item names a popup that earlier rows fill
    // What its text and keys share with other entries: its popup (the bar for a popup
    // on it), its & letter and its key sequence, each numbered; -1 for none.
    int group = -1, letter = -1, keys = -1;
};

// What the builds found for one row, with the first code string that showed it.
struct Seen {
    // Null until a build shows the row so. The pointers lead into m_report.codes, which must not
    // change while m_seen is in use.
    const std::string* asItem = nullptr;  // an item on the bar
    const std::string* onBar = nullptr;   // anything on the bar
    // Other rows that a choice of its id runs, each with the first code string.
    std::vector<std::pair<int, const std::string*>> runs;
    int letterOf = -1, keysOf = -1;       // an earlier entry shown with it, same letter / keys
    const std::string* letterFor = nullptr;
    const std::string* keysFor = nullptr;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string describeRow(const Row& row)
{
    return "(" + quoted(row.built.parent) + ", " + quoted(row.built.item) + ")";
}

// The character after the first single "&", upper-cased as a whole character
// (UTF-8); empty when there is none.
std::string mnemonic(const std::string& text)
{
    const QString t = QString::fromStdString(text);
    // Stops one short of the end, so a lone & at the end gives no letter. "Save && E&xit" gives
    // "X": the pair is stepped over and the next single & counts.
    for (qsizetype i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != '&')
            continue;
        if (t[i + 1] == '&') {
            ++i;
            continue;
        }
        // A character outside the basic plane takes two UTF-16 units; half of one would not
        // convert back to UTF-8.
        const qsizetype length = t[i + 1].isHighSurrogate() && i + 2 < t.size() ? 2 : 1;
        return t.mid(i + 1, length).toUpper().toStdString();
    }
    return {};
}

// Where a row sorts in the index: blanks first, then numbers, then text, as the
// table stores them.
struct OrderKey {
    int kind = 0; // 0 blank, 1 number, 2 text
    double number = 0;
    std::string text;
    bool operator<(const OrderKey& o) const
    {
        if (kind != o.kind)
            return kind < o.kind;
        return kind == 1 ? number < o.number : text < o.text;
    }
    bool operator==(const OrderKey& o) const { return kind == o.kind && number == o.number && text == o.text; }
};

OrderKey orderKey(const std::string& value)
{
    if (host::isBlank(value))
        return {};
    double number = 0;
    const char* end = value.data() + value.size();
    // from_chars skips no blanks and takes no leading plus sign, and the test on stop asks for the
    // whole value: "10" is the number 10, while "10a", " 5" and "+5" become text, as does a number
    // too large for a double.
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    if (error == std::errc() && stop == end)
        return { 1, number, {} };
    return { 2, 0, value };
}

class Checker {
public:
    Checker(host::Host& host, CheckReport& report) : m_host(host), m_report(report) { }

    void run();

private:
    void add(Severity severity, const Row* row, std::string message, std::string fix)
    {
        Finding finding { severity, std::nullopt, std::move(message), std::move(fix) };
        if (row)
            finding.row = RowKey { row->built.parent, row->built.item };
        // Slot 0 is the table's and row i has slot i + 1, so row must point into m_rows and
        // m_pending must already have a slot for it.
        m_pending[row ? std::size_t(row - m_rows.data()) + 1 : 0].push_back(std::move(finding));
    }
    bool checkTable(host::TCursor& tcMenu);
    void readRows(host::TCursor& tcMenu, const menu::MenuFields& fields);
    void checkOrder();
    bool buildEveryCode();
    void noteClashes(const std::string& code, const std::vector<MenuAssembly::Outcome>& outcomes,
                     const std::vector<bool>& on);
    void checkNeverShown();
    void checkCircles();
    void checkTags();
    void checkCommands();
    void checkTexts();
    void checkForms();

    host::Host& m_host;
    CheckReport& m_report;
    std::vector<Row> m_rows;              // index order
    std::vector<bool> m_onBar;            // for some code string
    std::vector<Seen> m_seen;
    std::size_t m_groups = 0;             // popups numbered in readRows
    std::vector<int> m_firstOfLetter, m_firstOfKeys; // noteClashes' slots, -1 when empty
    std::vector<std::set<std::string>> m_developerErrors; // per row: the codes
    std::vector<std::vector<Finding>> m_pending;           // the table's, each row's, the folder's
    std::map<std::string, std::string> m_keySequences;     // accelerator text read once
    std::set<std::string> m_inCircle;     // popups attached in a circle
};

// Goes on after a fault, so that one run reports the missing fields, the numbers kept as text and
// a missing index together. False keeps run() from reading the rows.
bool Checker::checkTable(host::TCursor& tcMenu)
{
    bool usable = true;
    const std::string table = quoted(m_report.tableName);
    for (const std::string& name : menu::menuFieldNames()) {
        int field = -1;
        try {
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
    // A successful switch matters beyond the test: readRows scans the same cursor and takes its
    // rows as being in index order.
    if (!tcMenu.switchIndex(menu::kOrderIndex)) {
        add(Severity::Error, nullptr, "table " + table + " has no index \"Parent-Item-Order\": nothing is built",
            "CREATE INDEX \"Parent-Item-Order\" ON " + table + " (\"Parent order\", \"Item order\")");
        usable = false;
    }
    return usable;
}

void Checker::readRows(host::TCursor& tcMenu, const menu::MenuFields& f)
{
    std::set<std::string> parents;
    // The thirteen fields in one pass that reads no others.
    const std::vector<int> read { f.parent, f.item,  f.constant, f.state,       f.keys,     f.security, f.tag,
                                  f.exec,   f.multi, f.lib,      f.param,       f.parentOrder, f.itemOrder };
    // Slots 0 to 12 follow the order of read, and the assignments below count on it: a field put
    // in the middle shifts the numbers after it.
    std::vector<std::string_view> v(read.size());
    tcMenu.scan(read, [&] {
        tcMenu.valueViews(read, v);
        Row row;
        row.built = { std::string(v[0]), std::string(v[1]), std::string(v[2]), std::string(v[3]),
                      std::string(v[4]), std::string(v[5]), std::string(v[6]) };
        row.exec = v[7];
        row.multi = v[8];
        row.lib = v[9];
        row.param = v[10];
        row.parentOrder = v[11];
        row.itemOrder = v[12];
        // Asked before the row's own Parent goes in, so a row does not count as filling itself.
        // With ("File", "Open") read first, ("Main", "File") is a popup row; the texts must match
        // exactly, case included.
        row.popUpRow = parents.count(row.built.item) > 0;
        // Rows of one popup come together: insert each Parent once.
        if (m_rows.empty() || m_rows.back().built.parent != row.built.parent)
            parents.insert(row.built.parent);
        m_rows.push_back(std::move(row));
    });
    // Texts numbered once, so that every build compares numbers.
    std::map<std::string, int> groups, letters, keys;
    // The size is taken before the insertion, so new texts get 0, 1, 2 and so on, and a known text
    // keeps its number.
    const auto number = [](std::map<std::string, int>& numbers, const std::string& text) {
        return numbers.emplace(text, int(numbers.size())).first->second;
    };
    for (Row& r : m_rows) {
        // Rows of another kind keep -1 in group, letter and keys and so take part in no clash.
        if (menu::rowKind(r.built.item) != menu::RowKind::Item)
            continue;
        // A popup attached to "Main" is on the bar; any other row under "Main" is in
        // the popup of that text, which the bar shows only if a row attaches it.
        r.group = number(groups, (r.popUpRow && host::upper(r.built.parent) == "MAIN" ? "bar " : "popup ") + r.built.parent);
        if (const std::string letter = mnemonic(r.built.item); !letter.empty())
            r.letter = number(letters, letter);
        if (!host::isBlank(r.built.keys)) {
            // Two spellings that give one sequence get one number. Text that gives none leaves
            // keys at -1, which checkTexts reports, and its empty result is cached as well.
            auto known = m_keySequences.find(r.built.keys);
            if (known == m_keySequences.end())
                known = m_keySequences.emplace(r.built.keys, host::keySequence(r.built.keys)).first;
            if (!known->second.empty())
                r.keys = number(keys, known->second);
        }
    }
    m_groups = groups.size();
    // A letter slot for every popup and letter, unless that makes too many: then
    // noteClashes keeps them in a map.
    const std::size_t slotCount = m_groups * letters.size();
    // 2^22 is 4194304 slots: 100 popups and 26 letters need 2600 and get the table. Above the
    // limit the vector stays empty, which is the sign noteClashes looks for.
    m_firstOfLetter.assign(slotCount <= (std::size_t(1) << 22) ? slotCount : 0, -1);
    // Accelerators clash across the whole bar, so one slot for each sequence is enough, with no
    // popup in the number.
    m_firstOfKeys.assign(keys.size(), -1);
}

// The index must order rows by "Parent order", then "Item order"; a value that is
// text sorts after every number, which is a fault of its own.
void Checker::checkOrder()
{
    bool ordered = true;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        for (const auto& [name, value] : { std::pair<const char*, const std::string*> { "Parent order", &r.parentOrder },
                                           { "Item order", &r.itemOrder } })
            if (orderKey(*value).kind == 2)
                add(Severity::Warning, &r, quoted(name) + " holds the text " + quoted(*value) + ", not a number: the row sorts after every number",
                    "write a number in " + quoted(name));
        if (i > 0) {
            // Comparing neighbours is enough: if no row sorts before the one ahead of it, the
            // whole list is in order. (1, 2) then (1, 10) passes; (1, 10) then (1, 2) clears
            // ordered, and the table gets one finding however many pairs are wrong.
            const Row& p = m_rows[i - 1];
            const OrderKey pa = orderKey(p.parentOrder), pb = orderKey(r.parentOrder);
            if (pb < pa || (pa == pb && orderKey(r.itemOrder) < orderKey(p.itemOrder)))
                ordered = false;
        }
    }
    if (!ordered)
        add(Severity::Warning, nullptr, "the index \"Parent-Item-Order\" does not order the rows by \"Parent order\", then \"Item order\"",
            "make it on (\"Parent order\", \"Item order\")");
}

// Runs the builder once for each code string and keeps, for each row, the first code string that
// showed something worth reporting, so that a finding can name an example. Returns false when a
// build exceeds a limit; run() then skips the later checks, which would read half-filled results.
bool Checker::buildEveryCode()
{
    m_onBar.assign(m_rows.size(), false);
    m_seen.assign(m_rows.size(), {});
    m_developerErrors.assign(m_rows.size(), {});
    std::map<std::pair<int, MenuAssembly::Note>, std::vector<std::string>> notes;
    std::vector<MenuAssembly::Outcome> outcomes(m_rows.size());
    std::vector<std::int16_t> ids(m_rows.size());
    for (const std::string& code : m_report.codes) {
        MenuAssembly assembly(m_host, m_report.tableName, code, MenuAssembly::Output::RowsOnly);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            // Rows go in by index with none left out, so the row numbers the assembly gives back
            // are indexes into m_rows.
            const MenuAssembly::Result result = assembly.addRow(m_rows[i].built);
            outcomes[i] = result.outcome;
            ids[i] = result.id;
            if (result.outcome == MenuAssembly::Outcome::DeveloperError)
                m_developerErrors[i].insert(code);
            if (result.outcome == MenuAssembly::Outcome::LimitExceeded) {
                add(Severity::Error, &m_rows[i], result.message + " Nothing is built for code string " + quoted(code),
                    "keep popups at most " + std::to_string(menu::kMaxPopUpDepth) + " levels deep and a bar within "
                        + std::to_string(menu::kMaxMenuEntries) + " entries");
                return false;
            }
        }
        // Asked after the last row, since a popup reaches the bar by a row that comes after its
        // own rows.
        const std::vector<bool> on = assembly.rowsOnBar();
        const std::vector<int> runs = assembly.shownRowNumbers(on);
        for (std::size_t i = 0; i < on.size(); ++i) {
            if (!on[i])
                continue;
            m_onBar[i] = true;
            Seen& seen = m_seen[i];
            if (!seen.onBar)
                seen.onBar = &code;
            if (outcomes[i] != MenuAssembly::Outcome::Item)
                continue;
            if (!seen.asItem)
                seen.asItem = &code;
            if (menu::isApplicationId(ids[i])) {
                // Slot 0 of runs belongs to id host::UserMenu + 1, so an id must pass
                // isApplicationId before it may be used as an index here.
                const int run = runs[std::size_t(ids[i] - host::UserMenu - 1)];
                // Each other row is kept once, with the first code string that led to it;
                // checkTags names them all in one message.
                if (run >= 0 && run != int(i)
                    && std::none_of(seen.runs.begin(), seen.runs.end(), [run](const auto& r) { return r.first == run; }))
                    seen.runs.emplace_back(run, &code);
            }
        }
        noteClashes(code, outcomes, on);
        // Grouped by row and note, so a fault that many code strings share becomes one finding.
        for (const auto& [row, note] : assembly.notes())
            notes[{ row, note }].push_back(code);
    }
    for (const auto& [where, codes] : notes) {
        const auto [row, note] = where;
        const Row& r = m_rows[std::size_t(row)];
        // Only what shows matters to a user.
        if (!m_onBar[std::size_t(row)])
            continue;
        // A note met with every code string names none; otherwise the first one stands as the
        // example.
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

// Entries of one popup that show together with one & letter, and items anywhere on
// the bar with one key sequence: each against the first such entry before it.
void Checker::noteClashes(const std::string& code, const std::vector<MenuAssembly::Outcome>& outcomes,
                          const std::vector<bool>& on)
{
    // The first entry of each letter in each popup, and of each key sequence, as
    // slots that are emptied again after the build.
    std::vector<std::size_t> touched;
    std::unordered_map<std::size_t, int> manySlots; // when there are too many for m_firstOfLetter
    const auto first = [&touched](std::vector<int>& firsts, std::size_t slot, int row) {
        // Returns the row already in the slot, or takes the slot for this row and returns -1. A
        // slot that is taken goes into touched for the reset.
        if (firsts[slot] >= 0)
            return firsts[slot];
        firsts[slot] = row;
        touched.push_back(slot);
        return -1;
    };
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        const MenuAssembly::Outcome outcome = outcomes[i];
        // Popups share letters with the items beside them, so both count here; the pass for key
        // sequences below takes items alone.
        if (!on[i] || (outcome != MenuAssembly::Outcome::Item && outcome != MenuAssembly::Outcome::PopUpAttached))
            continue;
        Seen& seen = m_seen[i];
        if (r.letter >= 0) {
            // Each letter has a run of m_groups slots: with 3 groups, letter 2 in group 1 has slot
            // 2 * 3 + 1 = 7.
            const std::size_t slot = std::size_t(r.letter) * m_groups + std::size_t(r.group);
            int other = -1;
            if (!m_firstOfLetter.empty())
                other = first(m_firstOfLetter, slot, int(i));
            else if (const auto [at, fresh] = manySlots.emplace(slot, int(i)); !fresh)
                other = at->second;
            // The first clash stays: later code strings do not replace the pair already found.
            if (other >= 0 && seen.letterOf < 0) {
                seen.letterOf = other;
                seen.letterFor = &code;
            }
        }
    }
    // Puts back -1 just where this build wrote, so the cost follows the entries shown and not the
    // size of the table. When manySlots was used, touched is empty and the empty vector is left
    // alone.
    for (std::size_t slot : touched)
        m_firstOfLetter[slot] = -1;
    // Letter slots left in the list would be used as indexes into m_firstOfKeys by the second
    // reset.
    touched.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        if (!on[i] || outcomes[i] != MenuAssembly::Outcome::Item || r.keys < 0)
            continue;
        Seen& seen = m_seen[i];
        const int other = first(m_firstOfKeys, std::size_t(r.keys), int(i));
        if (other >= 0 && seen.keysOf < 0) {
            seen.keysOf = other;
            seen.keysFor = &code;
        }
    }
    for (std::size_t slot : touched)
        m_firstOfKeys[slot] = -1;
}

// Looks for the reason why a row is on no bar, from the nearest cause to the farthest: it stands
// right under "Main", it comes after the row that attaches its popup, or its popup's chain ends
// before the bar. checkCircles must have run, since rows of popups in a circle are passed over
// here.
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
            // Rows were added in index order, so the front is the earliest attaching row.
            const int first = at->second.front();
            if (first < int(i)) {
                const Row& a = m_rows[std::size_t(first)];
                add(Severity::Warning, &r,
                    "this row comes after the row " + describeRow(a) + " that attaches its popup, and never shows",
                    "give it a \"Parent order\" below " + a.parentOrder + ", or move the attaching row later");
                continue;
            }
        }
        // The popup is at fault, not the single row, so the first of its rows to get here carries
        // the finding for the others.
        if (reported.insert(parent).second) {
            // Follow the popup up its chain to where it stops short of the bar.
            std::string chain = quoted(parent), top = parent;
            std::set<std::string> seen { parent };
            // With "Recent" in "File" and no row attaching "File", the chain reads "Recent" in
            // "File" and the advice is to attach "File". A popup can also hang from a circle
            // without being in it: with C in A, A in B and B in A, the climb from C would go round
            // for good if seen did not stop it.
            for (auto up = attachedAt.find(top); up != attachedAt.end();) {
                const std::string& next = m_rows[std::size_t(up->second.front())].built.parent;
                if (host::upper(next) == "MAIN" || !seen.insert(next).second)
                    break;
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
    // A row of Parent "Main" puts its popup on the bar, whatever the popup's text:
    // ("Main", "Main") shows the popup "Main" there, and is no circle.
    std::map<std::string, std::vector<std::pair<std::string, int>>> edges;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].popUpRow && host::upper(m_rows[i].built.parent) != "MAIN")
            edges[m_rows[i].built.item].emplace_back(m_rows[i].built.parent, int(i));
    std::set<std::string> done;
    for (const auto& [start, out] : edges) {
        if (done.count(start))
            continue;
        // Iterative depth-first search from start, keeping the path.
        std::vector<std::pair<std::string, std::size_t>> path { { start, 0 } };
        std::set<std::string> onPath { start }, visited { start };
        while (!path.empty()) {
            // next is the place in the node's list of edges. It is stepped before going deeper, so
            // coming back to the node takes up the following edge.
            auto& [node, next] = path.back();
            const auto it = edges.find(node);
            // A popup without edges, or with all of them tried, is a dead end.
            if (it == edges.end() || next >= it->second.size()) {
                onPath.erase(node);
                path.pop_back();
                continue;
            }
            const auto [target, row] = it->second[next++];
            // Since only a return to start counts, path is exactly the circle. With A in B and B
            // in A the text reads "A" in "B" in "A"; a popup attached to itself closes at once.
            if (target == start) {
                std::string circle;
                for (const auto& step : path)
                    circle += quoted(step.first) + " in ";
                add(Severity::Warning, &m_rows[std::size_t(row)], "popups attached in a circle: " + circle + quoted(start),
                    "attach each popup to one parent, leading to \"Main\"");
                // Each popup of the circle is marked, so that no later start reports it again and
                // checkNeverShown passes over its rows.
                for (const auto& step : path) {
                    done.insert(step.first);
                    m_inCircle.insert(step.first);
                }
                break;
            }
            // visited keeps a popup reached by two ways from being searched twice, and ends the
            // search when it runs into a circle that does not contain start.
            if (!onPath.count(target) && visited.insert(target).second) {
                onPath.insert(target);
                path.emplace_back(target, 0);
            }
        }
        done.insert(start);
    }
}

void Checker::checkTags()
{
    std::map<std::int16_t, int> firstOfId; // application ids, first row in index order
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        if (!m_developerErrors[i].empty()) {
            std::string reason;
            try {
                // Called again just for the text of its failure, which the builds did not keep.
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
        // Only rows without a constant that some build showed as an item are compared by tag.
        if (menu::rowKind(r.built.item) != menu::RowKind::Item || !host::isBlank(r.built.constant) || !m_seen[i].asItem)
            continue;
        std::int16_t id = 0;
        try {
            id = menu::itemId({}, r.built.tag);
        } catch (const host::Failure&) {
            continue;
        }
        // The first row with an id keeps the entry, so fresh is false for each later one.
        const auto [first, fresh] = firstOfId.emplace(id, int(i));
        const Seen& seen = m_seen[i];
        // runs is filled when a build showed this item and a choice of it ran another row. That
        // gives the user a wrong action, so it comes before the milder case of a tag that is used
        // twice.
        if (!seen.runs.empty()) {
            const Row& runs = m_rows[std::size_t(seen.runs.front().first)];
            std::string message = "tag " + r.built.tag + " is also the tag of " + describeRow(runs)
                + ": where both show (code string " + quoted(*seen.runs.front().second) + ") a choice of this item runs "
                + describeRow(runs) + ", the first of them on the bar";
            for (std::size_t k = 1; k < seen.runs.size(); ++k)
                message += "; with code string " + quoted(*seen.runs[k].second) + " a choice of this item runs "
                    + describeRow(m_rows[std::size_t(seen.runs[k].first)]);
            add(Severity::Warning, &r, message, "give every item a tag of its own");
        } else if (!fresh) {
            const Row& f = m_rows[std::size_t(first->second)];
            add(Severity::Warning, &r,
                "tag " + r.built.tag + " is also the tag of " + describeRow(f)
                    + ": they never show together, so each runs its own row, but the tag is no longer unique",
                "give every item a tag of its own");
        }
    }
}

void Checker::checkCommands()
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        // Only an item some user sees can be chosen: a row that never shows has its
        // own finding. A popup whose rows a code string hides all of is such an item.
        if (!m_seen[i].asItem || menu::rowKind(r.built.item) != menu::RowKind::Item || !host::isBlank(r.built.constant))
            continue;
        // A popup row's command matters just where the popup shows as an item, so each message
        // about it starts by saying when that is.
        const std::string as = r.popUpRow ? "popup " + quoted(r.built.item) + " shows as a plain item for code string "
                + quoted(*m_seen[i].asItem) + ", none of its rows shown: "
                                          : std::string();
        if (r.multi != "" && r.multi != "Y" && r.multi != "N")
            add(Severity::Warning, &r, as + "\"Multi_Instance?\" is " + quoted(r.multi) + ": only Y allows several windows",
                "write Y, N or leave it blank");
        // Matched exactly: "form" in small letters falls to the last branch.
        if (r.exec == "Form") {
            const menu::FormParam parts = menu::splitFormParam(r.param);
            if (!parts.proper()) {
                // A Param that is not proper is reported as such, and canOpenForm is not asked
                // about it.
                add(Severity::Warning, &r, as + "the Form row's Param " + quoted(r.param)
                        + " is not FILE|Title: the choice opens no form and shows the loader's error box",
                    "write the form file's name, a bar and the window title");
            } else if (const std::string file(parts.file); !m_host.canOpenForm(file)) {
                // errorMessage() is read right after the call it explains, with no other host
                // check between them.
                add(Severity::Error, &r, as + "form " + quoted(file) + " cannot open: " + m_host.errorMessage(),
                    "put the form file in the application's folder, with registered form code");
            }
        } else if (r.exec == "Method") {
            if (!m_host.hasMethod(r.lib, r.param))
                add(Severity::Error, &r, as + "method " + quoted(r.param) + " of library " + quoted(r.lib)
                        + " cannot run: " + m_host.errorMessage(),
                    "name a registered library and one of its methods");
        } else {
            add(Severity::Warning, &r, as + "\"Exec\" is " + quoted(r.exec) + ", not exactly \"Form\" or \"Method\": the item does nothing",
                r.popUpRow ? std::string("give the row a command, or give the popup an item every user who sees it may use")
                           : std::string("write Form or Method"));
        }
    }
}

void Checker::checkTexts()
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        // The first letter that sets nothing is enough; the break keeps a row to one such finding.
        for (char c : r.built.state)
            if (c != ' ' && !menu::isStateLetter(c)) {
                add(Severity::Warning, &r, "state letter " + quoted(std::string(1, c)) + " sets nothing",
                    "use D (disabled), G (grayed), H (highlighted) or C");
                break;
            }
        const Seen& seen = m_seen[i];
        if (seen.asItem && r.built.item.size() > host::MenuTextShown && host::shownMenuText(r.built.item) != r.built.item)
            add(Severity::Warning, &r, "the text is longer than " + std::to_string(host::MenuTextShown)
                    + " characters: the menu shows its start and \"\u2026\"",
                "keep it within " + std::to_string(host::MenuTextShown) + " characters");
        // r.keys is below 0 here because readRows got no sequence from the text.
        if (seen.asItem && !host::isBlank(r.built.keys) && r.keys < 0)
            add(Severity::Warning, &r, "accelerator text " + quoted(r.built.keys) + " is no key sequence",
                "write keys such as Ctrl+X, or leave it blank");
        if (seen.letterOf >= 0) {
            const Row& other = m_rows[std::size_t(seen.letterOf)];
            // The bar's Parent is matched without regard to case, so "MAIN" and "main" are both
            // written as "Main".
            const std::string parent = host::upper(r.built.parent) == "MAIN" ? "Main" : r.built.parent;
            add(Severity::Warning, &r, "Alt+" + mnemonic(r.built.item) + " is also the letter of " + quoted(other.built.item)
                    + " in " + quoted(parent) + (*seen.letterFor == "" ? std::string() : " for code string " + quoted(*seen.letterFor)),
                "give one of them another & letter");
        }
        // A clash needs a sequence, so the text is in m_keySequences and at() finds it.
        if (seen.keysOf >= 0)
            add(Severity::Warning, &r, "accelerator " + m_keySequences.at(r.built.keys) + " is also shown for "
                    + describeRow(m_rows[std::size_t(seen.keysOf)])
                    + (*seen.keysFor == "" ? std::string() : " for code string " + quoted(*seen.keysFor)),
                "give each item keys of its own");
    }
}

// The form that builds the bar: a folder without one shows this menu to nobody, and
// Close All finds the launcher by its title.
void Checker::checkForms()
{
    const QString workDir = QString::fromStdString(m_host.workDir());
    std::vector<std::string> titles; // of the forms that build the bar
    for (const QString& name : host::applicationFileNames(workDir, "form")) {
        host::FormDesign design;
        try {
            design = host::readFormDesign(host::applicationFile(m_host.workDir(), name.toStdString(), "form"));
        } catch (const host::Failure&) {
            continue; // a form a row opens has its own finding
        }
        bool builds = host::equalsIgnoreCase(design.code, "LAUNCHER"); // the delivered launcher does
        if (!builds) {
            // A form counts as building the bar if the text lBuildMenu occurs anywhere in its
            // script. A script that is absent or cannot be read leaves builds false.
            const QString script = host::applicationFile(m_host.workDir(), design.code, "js");
            try {
                builds = !script.isEmpty()
                    && host::readApplicationFile(script, { "Script file", host::ErrorCode::FormFileUnreadable,
                                                           host::ErrorCode::FormFileTooLarge })
                           .contains("lBuildMenu");
            } catch (const host::Failure&) {
            }
        }
        if (builds)
            titles.push_back(design.title);
    }
    if (titles.empty()) {
        // After the rows' findings: a fault of the folder, not of any line of a file.
        m_pending.back().push_back(
            { Severity::Warning, std::nullopt, "no form calls lBuildMenu: no form in the folder builds the bar, so nobody sees this menu",
              "add the launcher (LAUNCHER.form), or a form whose code opens the library \"MENU\" and calls lBuildMenu" });
        return;
    }
    // One form with this title is enough, in any letter case, and ends the check.
    if (std::any_of(titles.begin(), titles.end(), [](const std::string& t) { return host::equalsIgnoreCase(t, "Launcher"); }))
        return;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        // Library names are compared without regard to case, method names exactly.
        const bool closesAll = r.exec == "Method"
            && ((host::equalsIgnoreCase(r.lib, "MENU") && r.param == "CloseAll")
                || (host::equalsIgnoreCase(r.lib, "AUXLIB")
                    && (r.param == "CloseAll" || r.param == "ExitSystem" || r.param == "QuitSystem")));
        if (closesAll && m_seen[i].asItem && host::isBlank(r.built.constant)) {
            add(Severity::Warning, &r, "the form that builds the bar is titled " + quoted(titles.front())
                    + ", not \"Launcher\": " + r.param + " ends in \"Cannot find Launcher window.\"",
                "title the form that builds the bar \"Launcher\"");
            // The cause is the form's title, so one row is enough to show it.
            return;
        }
    }
}

void Checker::run()
{
    host::TCursor tcMenu(m_host);
    // A table that does not open ends the check with a Failure for the caller, and no report.
    if (!tcMenu.open("MENU"))
        throw host::Failure(m_host.errorCode(), m_host.errorMessage());
    m_report.tableName = tcMenu.tableName();
    m_pending.resize(1);
    if (checkTable(tcMenu)) {
        readRows(tcMenu, menu::menuFields(tcMenu));
        // One slot for the table, one for each row and the last for the folder, which checkForms
        // reaches by back(): 40 rows need 42. The resize must come before checkOrder, the first
        // check to name a row.
        m_pending.resize(m_rows.size() + 2);
        checkOrder();
        std::vector<std::string> codes;
        for (const Row& r : m_rows)
            codes.push_back(r.built.security);
        // m_seen will point into this list, so it is set once, before the builds.
        m_report.codes = coveringCodeStrings(codes, &m_report.coverage);
        if (buildEveryCode()) {
            checkCircles();
            checkNeverShown();
            checkTags();
            checkCommands();
            checkTexts();
            checkForms();
        }
    }
    // Gives the table's findings first, then each row's in index order, in the order the checks
    // made them, then the folder's.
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

// Gives code strings made from the letters in use: every combination when there are few letters,
// else just none and all of them, and in both cases the codes as written. Blank codes add nothing,
// and case is ignored by working in upper case.
std::vector<std::string> defaultCodeStrings(const std::vector<std::string>& securityCodes)
{
    std::set<char> letterSet;
    std::set<std::string> written;
    for (const std::string& code : securityCodes) {
        if (host::isBlank(code))
            continue;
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
        // Bit i of mask stands for letters[i]. A, B and C give 8 strings; mask 5 is binary 101 and
        // makes "AC". kMaxCodeLetters bounds both the count and the shift.
        for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
            std::string code;
            for (std::size_t i = 0; i < letters.size(); ++i)
                if (mask & (1u << i))
                    code += letters[i];
            subsets.push_back(code);
        }
        // Shortest first, then by alphabet: the empty string, A, B, C, AB, AC, BC, ABC.
        std::stable_sort(subsets.begin(), subsets.end(),
                         [](const std::string& a, const std::string& b) { return a.size() < b.size() || (a.size() == b.size() && a < b); });
        codes = subsets;
    } else {
        codes.push_back("");
        codes.push_back(std::string(letters.begin(), letters.end()));
    }
    // Combinations keep their letters in ascending order, so a code written "BA" is not among them
    // and is added here.
    for (const std::string& code : written)
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    return codes;
}

// Makes code strings that bring out the different sets of visible codes, without trying each
// combination of letters. It first lists the sets a code string could show, then finds a string
// for each and drops repeats. When no row has a code there is one set, the empty one, and one
// empty string. coverage may be null.
std::vector<std::string> coveringCodeStrings(const std::vector<std::string>& securityCodes, CheckReport::Coverage* coverage)
{
    // The distinct codes, shortest first: a code's codes within it come before it.
    std::set<std::string> distinct;
    for (const std::string& code : securityCodes)
        if (!host::isBlank(code))
            distinct.insert(host::upper(code));
    std::vector<std::string> codes(distinct.begin(), distinct.end());
    // The set has the codes in alphabetical order, and the stable sort keeps that among codes of
    // one length. A code can occur in a longer one only, so within needs to look no further than j
    // below i.
    std::stable_sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    const std::size_t k = codes.size();
    std::vector<std::vector<std::size_t>> within(k); // codes that occur in each code
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (menu::isVisibleTo(codes[j], codes[i]))
                within[i].push_back(j);

    using Set = std::vector<bool>;
    std::vector<Set> sets;
    CheckReport::Coverage covered = CheckReport::Coverage::EverySet;
    {
        // Every set closed under "occurs in": each code in or out, in only with the
        // codes within it; stopped as soon as there are too many.
        Set current(k, false);
        std::vector<std::pair<std::size_t, int>> stack { { 0, 0 } }; // code, next choice
        // Choice 0 leaves code i out, 1 takes it in and 2 goes back. For A and AB the sets come as
        // none, A, and A with AB; AB alone is refused because A occurs in it. With too many sets
        // the loop ends at kMaxCodeSets + 1 of them, which the test below recognises.
        while (!stack.empty() && int(sets.size()) <= kMaxCodeSets) {
            auto& [i, choice] = stack.back();
            if (i == k) {
                sets.push_back(current);
                stack.pop_back();
                continue;
            }
            if (choice == 2) {
                current[i] = false;
                stack.pop_back();
                continue;
            }
            const bool in = choice++ == 1;
            // The codes within i have lower numbers, so their choice is already made.
            if (in && !std::all_of(within[i].begin(), within[i].end(), [&](std::size_t j) { return bool(current[j]); }))
                continue;
            current[i] = in;
            stack.emplace_back(i + 1, 0);
        }
    }
    if (int(sets.size()) > kMaxCodeSets) {
        // Too many: each code with each other one (and what occurs in them), or each
        // code alone, with the empty string and all codes together.
        sets.clear();
        const auto closure = [&](std::initializer_list<std::size_t> members) {
            Set set(k, false);
            for (std::size_t m : members) {
                // One step down is enough: what occurs in a code of within[m] occurs in code m too
                // and is listed there.
                set[m] = true;
                for (std::size_t j : within[m])
                    set[j] = true;
            }
            return set;
        };
        sets.push_back(Set(k, false));
        sets.push_back(Set(k, true));
        // 10 codes make 45 pairs. The limit is held against the pairs alone; the k single sets and
        // the two extremes come on top.
        const bool pairs = k * (k - 1) / 2 <= std::size_t(kMaxCodeSets);
        covered = pairs ? CheckReport::Coverage::Pairs : CheckReport::Coverage::Singles;
        for (std::size_t i = 0; i < k; ++i) {
            sets.push_back(closure({ i }));
            if (pairs)
                for (std::size_t j = i + 1; j < k; ++j)
                    sets.push_back(closure({ i, j }));
        }
    }
    if (coverage)
        *coverage = covered;

    // A string for each set: its largest codes run together, else apart.
    const auto shows = [&](const std::string& string) {
        // Asks the builder's own rule, so a string that happens to show more codes than were
        // wanted is noticed.
        Set set(k, false);
        for (std::size_t i = 0; i < k; ++i)
            set[i] = menu::isVisibleTo(codes[i], string);
        return set;
    };
    std::vector<std::pair<std::size_t, std::string>> strings; // codes shown, string
    std::set<Set> done;
    for (const Set& set : sets) {
        std::vector<std::string> largest;
        std::size_t members = 0;
        for (std::size_t i = 0; i < k; ++i) {
            if (!set[i])
                continue;
            ++members;
            bool inAnother = false;
            // A code inside another member needs no place of its own in the string. Longer codes
            // have higher numbers, so the search starts at i + 1.
            for (std::size_t j = i + 1; j < k && !inAnother; ++j)
                inAnother = set[j] && menu::isVisibleTo(codes[i], codes[j]);
            if (!inAnother)
                largest.push_back(codes[i]);
        }
        std::sort(largest.begin(), largest.end());
        std::string overlapping, together, apart;
        for (const std::string& code : largest) {
            // The longest end of the string so far that the code begins with: "AC"
            // and "CA" make "ACA".
            std::size_t overlap = std::min(overlapping.size(), code.size() - 1);
            // The cap of size - 1 leaves at least one character to add. For "AC" then "CA" the try
            // starts at 1, "C" matches, and "A" is added.
            while (overlap > 0 && overlapping.compare(overlapping.size() - overlap, overlap, code, 0, overlap) != 0)
                --overlap;
            overlapping += code.substr(overlap);
            together += code;
            apart += (apart.empty() ? "" : " ") + code;
        }
        // The tightest string that shows exactly the set wins. For AB and BC with ABC also a code,
        // the overlapping "ABC" shows ABC as well, so "ABBC" is taken. apart is the last resort
        // and is used without a test.
        const std::string& string = shows(overlapping) == set ? overlapping : shows(together) == set ? together : apart;
        // Compared by what the string really shows, so two sets whose strings show the same codes
        // leave one.
        if (done.insert(shows(string)).second)
            strings.emplace_back(members, string);
    }
    // Fewest codes first, so the first code string that a finding names tends to be a simple one.
    std::stable_sort(strings.begin(), strings.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<std::string> result;
    for (auto& [members, string] : strings)
        result.push_back(std::move(string));
    return result;
}
