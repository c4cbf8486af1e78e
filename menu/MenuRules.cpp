#include "MenuRules.h"

#include "ItemHints.h"

#include "host/Constants.h"
#include "host/Host.h"
#include "host/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace menu {

using namespace host;

bool isVisibleTo(std::string_view aRowSecurity, std::string_view aUserSecurity)
{
    return isBlank(aRowSecurity) || containsIgnoreCase(aUserSecurity, aRowSecurity);
}

std::int16_t menuAttributes(std::string_view aInitState)
{
    if (aInitState.empty())
        return MenuEnabled;
    // C (checked) is accepted and sets nothing: there is no check-mark attribute.
    std::int16_t iMenuAttrib = 0;
    if (containsIgnoreCase(aInitState, "D"))
        iMenuAttrib += MenuDisabled;
    if (containsIgnoreCase(aInitState, "G"))
        iMenuAttrib += MenuGrayed;
    if (containsIgnoreCase(aInitState, "H"))
        iMenuAttrib += MenuHiLited;
    return iMenuAttrib;
}

bool isStateLetter(char letter)
{
    const char c = char(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    return c == 'D' || c == 'G' || c == 'H' || c == 'C';
}

RowKind rowKind(std::string_view aItem)
{
    // Most rows are items: a text that cannot be one of the three words is one.
    const char first = aItem.empty() ? '\0' : char(aItem.front() | 0x20);
    if (first != 's' && first != 'b')
        return RowKind::Item;
    if (equalsIgnoreCase(aItem, "Separator"))
        return RowKind::Separator;
    if (equalsIgnoreCase(aItem, "Bar"))
        return RowKind::Bar;
    if (equalsIgnoreCase(aItem, "Break"))
        return RowKind::Break;
    return RowKind::Item;
}

bool isApplicationId(std::int16_t id) { return id > UserMenu && id <= UserMenuMax; }

FormParam splitFormParam(std::string_view aFormSpec)
{
    const std::size_t bar = aFormSpec.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == aFormSpec.size())
        return {};
    return { aFormSpec.substr(0, bar), aFormSpec.substr(bar + 1) };
}

std::int16_t itemId(std::string_view aConstant, std::string_view aTag)
{
    if (!isBlank(aConstant)) {
        const std::int16_t id = constantNameToValue(aConstant);
        // UserMenu, UserMenuMax and the attribute values are constants too, but no
        // command: their ids would run an application row or do nothing.
        if (hostCommandName(id).empty())
            throw Failure(ErrorCode::UnknownConstant, "Constant \"" + std::string(aConstant) + "\" is no host command.");
        return id;
    }
    // A lower tag would reach the ids of the host's commands.
    std::int32_t tag = 0;
    try {
        tag = longInt(aTag);
    } catch (const Failure&) {
        if (isBlank(aTag))
            throw Failure(ErrorCode::ConversionFailed, "The tag is blank.");
        // A whole number too large for the conversion (1e12) is out of range, not
        // something other than a whole number.
        const std::string text(aTag);
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        const char* stop = end;
        const bool whole = stop != text.c_str() && std::all_of(stop, text.c_str() + text.size(), [](char c) { return c == ' '; })
            && std::isfinite(value) && value == std::floor(value) && (value < 1 || value > UserMenuMax - UserMenu);
        throw Failure(ErrorCode::ConversionFailed,
                      "Tag " + text + (whole ? " is out of range 1 to 2000." : " is no whole number."));
    }
    if (tag < 1 || tag + UserMenu > UserMenuMax)
        throw Failure(ErrorCode::ConversionFailed, "Tag " + std::string(aTag) + " is out of range 1 to 2000.");
    return std::int16_t(tag + UserMenu);
}

const std::vector<std::string>& menuFieldNames()
{
    static const std::vector<std::string> names { "Parent",     "Item",     "Parent order",    "Item order",
                                                  "Host constant", "Initial state", "Accelerator keys", "Exec",
                                                  "Multi_Instance?", "Security", "Lib", "Param", "Menu tag" };
    return names;
}

bool isNumberFieldName(const std::string& name)
{
    return equalsIgnoreCase(name, "Parent order") || equalsIgnoreCase(name, "Item order")
        || equalsIgnoreCase(name, "Menu tag");
}

MenuFields menuFields(const TCursor& tcMenu)
{
    const auto number = [&tcMenu](const char* name) {
        const int field = tcMenu.fieldNo(name);
        if (!tcMenu.isNumberField(field))
            throw Failure(ErrorCode::FieldNotFound, "Table \"" + tcMenu.tableName() + "\": field \"" + name
                                                        + "\" is no number field; its numbers sort as text.");
        return field;
    };
    MenuFields f {};
    f.parent = tcMenu.fieldNo("Parent");
    f.item = tcMenu.fieldNo("Item");
    f.parentOrder = number("Parent order");
    f.itemOrder = number("Item order");
    f.constant = tcMenu.fieldNo("Host constant");
    f.state = tcMenu.fieldNo("Initial state");
    f.keys = tcMenu.fieldNo("Accelerator keys");
    f.exec = tcMenu.fieldNo("Exec");
    f.multi = tcMenu.fieldNo("Multi_Instance?");
    f.security = tcMenu.fieldNo("Security");
    f.lib = tcMenu.fieldNo("Lib");
    f.param = tcMenu.fieldNo("Param");
    f.tag = number("Menu tag");
    return f;
}

MenuTableRow readRow(const TCursor& tcMenu, const MenuFields& f)
{
    return { tcMenu.value(f.parent), tcMenu.value(f.item),  tcMenu.value(f.constant), tcMenu.value(f.state),
             tcMenu.value(f.keys),   tcMenu.value(f.security), tcMenu.value(f.tag) };
}

MenuRowView readRowView(const TCursor& tcMenu, const MenuFields& f)
{
    const int fieldNos[] = { f.parent, f.item, f.constant, f.state, f.keys, f.security, f.tag };
    std::string_view v[std::size(fieldNos)];
    tcMenu.valueViews(fieldNos, v);
    return { v[0], v[1], v[2], v[3], v[4], v[5], v[6] };
}

MenuAssembly::MenuAssembly(Host& host, std::string tableName, std::string aUserSecurity, Output output)
    : m_tableName(std::move(tableName))
    , m_security(std::move(aUserSecurity))
    , m_output(output)
    , m_mnuMain(host)
{
}

MenuAssembly::PopUp& MenuAssembly::popUp(std::string_view text)
{
    // Rows of one popup come one after another; its entry in the map stays put.
    if (!m_last || m_lastText != text) {
        m_lastText = text;
        m_last = &m_dyMenus[m_lastText];
    }
    return *m_last;
}

std::int16_t MenuAssembly::itemIdOf(std::string_view aConstant, std::string_view aTag)
{
    if (isBlank(aConstant)) {
        // A tag as the table layer writes a whole number: its digits alone. Anything
        // else, and a tag out of range, goes the long way, which says what is wrong.
        if (!aTag.empty() && aTag.size() <= 4
            && std::all_of(aTag.begin(), aTag.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            int tag = 0;
            for (const char c : aTag)
                tag = tag * 10 + (c - '0');
            if (tag >= 1 && tag + UserMenu <= UserMenuMax)
                return std::int16_t(tag + UserMenu);
        }
        return itemId(aConstant, aTag);
    }
    // The same text names the same command whatever the tag; a failure is not kept.
    if (const auto known = m_constantIds.find(aConstant); known != m_constantIds.end())
        return known->second;
    const std::int16_t id = itemId(aConstant, aTag);
    m_constantIds.emplace(std::string(aConstant), id);
    return id;
}

int MenuAssembly::addOrigin(PopUp& target, int popUpHead, std::int16_t id, EntryKind kind, int key)
{
    m_origins.push_back({ m_row, popUpHead, target.head, id, key, kind });
    target.head = int(m_origins.size()) - 1;
    target.empty = false;
    return target.head;
}

MenuAssembly::Result MenuAssembly::limit(const std::string& text) const
{
    return { Outcome::LimitExceeded, "Table \"" + m_tableName + "\": " + text, 0 };
}

MenuAssembly::Result MenuAssembly::addRow(const MenuRowView& row)
{
    ++m_row;
    // Popups come into being from rows of any code: a popup this user sees nothing of
    // is still a popup, not an item.
    // A popup's rows come one after another: most rows name the last row's parent.
    bool newParent = false;
    if (row.parent != m_lastParent) {
        newParent = m_parents.emplace(row.parent).second;
        m_lastParent = row.parent;
    }
    if (!isVisibleTo(row.security, m_security))
        return { Outcome::Hidden, {}, 0 };

    const bool onBar = equalsIgnoreCase(row.parent, "Main");
    // Only a Parent read before names a popup: most rows are no popup's and need no lookup.
    PopUp* found = row.item.empty() || m_parents.count(row.item) > 0 ? m_dyMenus.find(std::string(row.item)) : nullptr;
    if (found) {
        // A copy: the target may be the popup itself, and a popup is a value.
        const PopUp child = *found;
        PopUp& target = onBar ? m_bar : popUp(row.parent);
        const int depth = onBar ? child.depth : child.depth + 1;
        if (depth > kMaxPopUpDepth)
            return limit("popups nest more than " + std::to_string(kMaxPopUpDepth) + " levels deep (\""
                         + std::string(row.item) + "\" in \"" + std::string(row.parent) + "\").");
        if (target.entries + child.entries + 1 > kMaxMenuEntries)
            return limit("a menu holds more than " + std::to_string(kMaxMenuEntries) + " entries (\""
                         + std::string(row.item) + "\" in \"" + std::string(row.parent) + "\").");
        if (child.items == 0)
            m_notes.emplace_back(m_row, Note::EmptyPopUp);
        if (child.lastSeparator >= 0)
            m_notes.emplace_back(child.lastSeparator, Note::SeparatorLast);
        if (m_output == Output::MenuBar) {
            if (onBar)
                m_mnuMain.addPopUp(std::string(row.item), child.menu);
            else
                target.menu.addPopUp(std::string(row.item), child.menu);
        }
        target.depth = std::max(target.depth, depth);
        target.entries += child.entries + 1;
        target.items += child.items;
        target.lastSeparator = -1;
        addOrigin(target, child.head, 0, EntryKind::PopUp);
        return { Outcome::PopUpAttached, {}, 0 };
    }

    const RowKind kind = rowKind(row.item);
    if (kind != RowKind::Item) {
        PopUp& target = popUp(row.parent);
        if (target.entries + 1 > kMaxMenuEntries)
            return limit("a menu holds more than " + std::to_string(kMaxMenuEntries) + " entries (\""
                         + std::string(row.parent) + "\").");
        if (kind == RowKind::Separator) {
            if (target.empty)
                m_notes.emplace_back(m_row, Note::SeparatorFirst);
            else if (target.lastSeparator >= 0)
                m_notes.emplace_back(m_row, Note::SeparatorDoubled);
        }
        if (m_output == Output::MenuBar) {
            if (kind == RowKind::Separator)
                target.menu.addSeparator();
            else if (kind == RowKind::Bar)
                target.menu.addBar();
            else
                target.menu.addBreak();
        }
        target.entries += 1;
        addOrigin(target, -1, 0, EntryKind::Separator);
        target.lastSeparator = kind == RowKind::Separator ? m_row : -1;
        return { Outcome::Separator, {}, 0 };
    }

    // The row of a popup whose rows this user sees none of: an item that could only
    // say so to someone who can do nothing about it.
    if (isBlank(row.tag) && isBlank(row.constant) && m_parents.count(row.item) > 0
        && !(newParent && row.item == row.parent))
        return { Outcome::PopUpLeftOut, {}, 0 };

    std::int16_t iId = 0;
    try {
        iId = itemIdOf(row.constant, row.tag);
    } catch (const Failure&) {
        return { Outcome::DeveloperError, "Invalid constant or tag: " + std::string(row.tag), 0 };
    }
    PopUp& target = popUp(row.parent);
    if (target.entries + 1 > kMaxMenuEntries)
        return limit("a menu holds more than " + std::to_string(kMaxMenuEntries) + " entries (\"" + std::string(row.parent)
                     + "\").");
    int key = -1;
    if (m_output == Output::MenuBar) {
        std::string aText(row.item);
        if (!isBlank(row.keys))
            aText.append("\t    ").append(row.keys);
        const std::int16_t iMenuAttrib = menuAttributes(row.state);
        if (isApplicationId(iId)) {
            key = int(m_keys.size());
            m_keys.push_back({ std::string(row.parent), std::string(row.item) });
        }
        const bool hints = !m_hintSource.expired();
        if (hints && (iMenuAttrib & (MenuDisabled | MenuGrayed)))
            target.menu.addText(std::move(aText), iMenuAttrib, iId, unavailableHint(iMenuAttrib, row.state));
        else if (hints && key >= 0)
            target.menu.addText(std::move(aText), iMenuAttrib, iId, m_hintSource, key);
        else
            target.menu.addText(std::move(aText), iMenuAttrib, iId);
    }
    target.entries += 1;
    target.items += 1;
    target.lastSeparator = -1;
    addOrigin(target, -1, iId, EntryKind::Item, key);
    return { Outcome::Item, {}, iId };
}

std::vector<bool> MenuAssembly::rowsOnBar() const
{
    std::vector<bool> on(std::size_t(m_row + 1), false);
    // Every origin once, iteratively: popups shared many times over are walked once.
    std::vector<char> seen(m_origins.size(), 0);
    std::vector<int> stack;
    if (m_bar.head >= 0)
        stack.push_back(m_bar.head);
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        if (node < 0 || seen[std::size_t(node)])
            continue;
        seen[std::size_t(node)] = 1;
        const Origin& origin = m_origins[std::size_t(node)];
        on[std::size_t(origin.row)] = true;
        stack.push_back(origin.prev);
        stack.push_back(origin.popUp);
    }
    return on;
}

std::vector<int> MenuAssembly::shownRowNumbers(const std::vector<bool>& on) const
{
    std::vector<int> rows(std::size_t(UserMenuMax - UserMenu), -1);
    for (const Origin& origin : m_origins)
        if (origin.kind == EntryKind::Item && isApplicationId(origin.id) && on[std::size_t(origin.row)]) {
            int& shown = rows[std::size_t(origin.id - UserMenu - 1)];
            if (shown < 0)
                shown = origin.row;
        }
    return rows;
}

std::vector<int> MenuAssembly::shownRows() const
{
    const std::vector<bool> on = rowsOnBar();
    std::vector<int> rows(std::size_t(UserMenuMax - UserMenu), -1);
    // Origins are kept in the order their rows went in, index order: the first row of
    // an id on the bar wins.
    for (const Origin& origin : m_origins)
        if (origin.key >= 0 && on[std::size_t(origin.row)]) {
            int& shown = rows[std::size_t(origin.id - UserMenu - 1)];
            if (shown < 0)
                shown = origin.key;
        }
    return rows;
}

} // namespace menu
