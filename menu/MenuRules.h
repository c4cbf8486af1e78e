#pragma once

#include "host/Menu.h"
#include "host/TCursor.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace host {
class Host;
}

// The rules of a menu table, in one place: which rows a user sees, in which order
// they become the bar, what id an item gets and which row a choice carries out. The
// builder and the command handler decide with these, and so do the tools that check
// a table or list who sees what.
namespace menu {

// The builder's limits, well above any real menu: popups inside popups at most this
// many levels deep, and at most this many entries in one bar, nested popups' entries
// counted where they show. A table beyond either builds nothing.
inline constexpr int kMaxPopUpDepth = 32;
inline constexpr long kMaxMenuEntries = 100000;

inline constexpr const char* kOrderIndex = "Parent-Item-Order";

// A row is visible when its code is blank or occurs in the user's code string,
// letter case ignored.
bool isVisibleTo(std::string_view aRowSecurity, std::string_view aUserSecurity);
// The attribute sum of the state letters D, G and H (C sets nothing); blank: MenuEnabled.
std::int16_t menuAttributes(std::string_view aInitState);
// The state letters the builder knows.
bool isStateLetter(char letter);

enum class RowKind { Item, Separator, Bar, Break };
// What an "Item" text makes when it names no popup.
RowKind rowKind(std::string_view aItem);

// The id of an item row: the host command that the constant names, or UserMenu plus
// a whole tag from 1 to 2000. Raises a Failure saying what is wrong: an unknown
// constant, a constant that is no command, a blank, fractional, non-numeric or out
// of range tag.
std::int16_t itemId(std::string_view aConstant, std::string_view aTag);
bool isApplicationId(std::int16_t id);

// A "Form" row's Param split at its first bar: a title may hold bars of its own, a
// file name cannot. Improper (both parts empty) when there is no bar, no file name
// or no title: without a title the window could never be found again.
struct FormParam {
    std::string_view file, title;
    bool proper() const { return !file.empty(); }
};
FormParam splitFormParam(std::string_view aFormSpec);

// Every field the library reads, looked up once. menuFields raises a Failure naming
// the table and the field when one is missing, or when "Parent order", "Item order"
// or "Menu tag" is no number field (numbers kept as text sort and compare as text).
struct MenuFields {
    int parent, item, parentOrder, itemOrder, constant, state, keys, exec, multi, security, lib, param, tag;
};
MenuFields menuFields(const host::TCursor& tcMenu);
// The fields, in the order the table lists them, and which of them hold numbers.
const std::vector<std::string>& menuFieldNames();
bool isNumberFieldName(const std::string& name);

// One row as the builder reads it.
struct MenuTableRow {
    std::string parent, item, constant, state, keys, security, tag;
};
MenuTableRow readRow(const host::TCursor& tcMenu, const MenuFields& fields);
// The same fields without a copy: valid until the cursor moves (TCursor::valueView).
struct MenuRowView {
    std::string_view parent, item, constant, state, keys, security, tag;
};
MenuRowView readRowView(const host::TCursor& tcMenu, const MenuFields& fields);

// A row's key.
struct RowKey {
    std::string parent, item;
    bool operator==(const RowKey&) const = default;
};

// The builder's work for one code string: rows go in one at a time in index order,
// the bar comes out. Popups are values: one is attached as it stands when its
// attaching row is read. The assembly also keeps what a checker needs to know (which
// rows reached the bar, separators out of place, empty popups).
class MenuAssembly {
public:
    enum class Output { MenuBar, RowsOnly };
    MenuAssembly(host::Host& host, std::string tableName, std::string aUserSecurity, Output output = Output::MenuBar);

    enum class Outcome {
        Hidden,         // the security code hides the row
        PopUpAttached,  // a popup added to a popup, or to the bar
        Separator,      // a separator, bar or break
        Item,           // an item with its id
        PopUpLeftOut,   // the row of a popup this user sees nothing of, without a tag or constant
        DeveloperError, // a bad tag or constant: the row is skipped
        LimitExceeded,  // the table is beyond the builder's limits: nothing may be built
    };
    struct Result {
        Outcome outcome = Outcome::Hidden;
        std::string message;  // DeveloperError: the box's text; LimitExceeded: which limit
        std::int16_t id = 0;  // Item
    };
    // The assembly keeps copies of what it needs: a view may end after the call.
    Result addRow(const MenuRowView& row);
    Result addRow(const MenuTableRow& row)
    {
        return addRow(MenuRowView { row.parent, row.item, row.constant, row.state, row.keys, row.security, row.tag });
    }
    // Gives the items status-line texts: a disabled item's at once (unavailableHint),
    // an application item's made by source when asked, numbered as takeKeys() lists
    // their rows. Without a source the items have none.
    void setHintSource(std::weak_ptr<const host::HintSource> source) { m_hintSource = std::move(source); }

    const host::Menu& bar() const { return m_mnuMain; }

    // After the last row. Rows are numbered from 0 in the order they went in.
    // Whether each row's entry reaches the bar.
    std::vector<bool> rowsOnBar() const;
    // For every application id, by its tag less one: the first row in index order
    // that put it on the bar, as its number in takeKeys(); -1 for an id not on the bar.
    std::vector<int> shownRows() const;
    // For every application id, by its tag less one: the number of the row a choice
    // of it runs (the first in index order that put it on the bar); -1 for an id not
    // on the bar. Both outputs.
    std::vector<int> shownRowNumbers() const { return shownRowNumbers(rowsOnBar()); }
    std::vector<int> shownRowNumbers(const std::vector<bool>& onBar) const;
    // Every entry of the bar in the order the bar shows it, nested popups' entries
    // after their popup's, a popup attached in two places visited in both: its depth
    // (0 on the bar), the number of the row it came from and, for an item, its id.
    enum class EntryKind { PopUp, Item, Separator };
    template<typename Visit> void forEachEntry(Visit&& visit) const;
    // The rows of the application items (Output::MenuBar), in the order they went in;
    // the assembly keeps none after.
    std::vector<RowKey> takeKeys() { return std::move(m_keys); }
    // Rows that show out of place: separators first in their popup, right after
    // another, or last; attaching rows of popups that hold no item.
    enum class Note { SeparatorFirst, SeparatorDoubled, SeparatorLast, EmptyPopUp };
    const std::vector<std::pair<int, Note>>& notes() const { return m_notes; }

private:
    struct PopUp {
        host::PopUpMenu menu;
        int head = -1;      // its newest entry in m_origins
        int depth = 1;      // levels of popups, itself included
        long entries = 0;   // entries, nested popups' included
        long items = 0;     // items among them
        int lastSeparator = -1; // the row of its last entry when that is a separator
        bool empty = true;
    };
    // Where an entry came from: a list per popup, newest first, sharing the lists of
    // the popups attached to it. Kept in one array so that nothing recurses.
    struct Origin {
        int row;
        int popUp; // the attached popup's head, or -1
        int prev;
        std::int16_t id;
        int key = -1; // application items (Output::MenuBar): the row's key in m_keys
        EntryKind kind = EntryKind::Item;
    };
    int addOrigin(PopUp& target, int popUpHead, std::int16_t id, EntryKind kind, int key = -1);
    // The popup of that text, made empty the first time.
    PopUp& popUp(std::string_view text);
    // itemId, remembered for each constant text: a table names a few commands many times.
    std::int16_t itemIdOf(std::string_view aConstant, std::string_view aTag);
    Result limit(const std::string& text) const;

    std::string m_tableName;
    std::string m_security;
    Output m_output;
    host::Menu m_mnuMain;
    PopUp m_bar;
    host::DynArray<PopUp> m_dyMenus;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    std::unordered_set<std::string, TextHash, std::equal_to<>> m_parents; // every Parent read so far, visible or not
    std::string m_lastParent;
    PopUp* m_last = nullptr;
    std::string m_lastText;
    std::vector<Origin> m_origins;
    std::vector<RowKey> m_keys;      // of the application items' rows (Output::MenuBar)
    std::unordered_map<std::string, std::int16_t, TextHash, std::equal_to<>> m_constantIds;
    std::vector<std::pair<int, Note>> m_notes;
    int m_row = -1;
    std::weak_ptr<const host::HintSource> m_hintSource;
};

template<typename Visit> void MenuAssembly::forEachEntry(Visit&& visit) const
{
    // The lists run newest first: each is turned round as it is entered, and the
    // stack keeps the walk off the call stack.
    struct Level {
        std::vector<int> entries;
        std::size_t next = 0;
    };
    const auto level = [this](int head) {
        Level l;
        for (int node = head; node >= 0; node = m_origins[std::size_t(node)].prev)
            l.entries.push_back(node);
        std::reverse(l.entries.begin(), l.entries.end());
        return l;
    };
    std::vector<Level> stack;
    stack.push_back(level(m_bar.head));
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Origin& origin = m_origins[std::size_t(top.entries[top.next++])];
        visit(int(stack.size()) - 1, origin.row, origin.kind, origin.id);
        if (origin.kind == EntryKind::PopUp)
            stack.push_back(level(origin.popUp));
    }
}

} // namespace menu
