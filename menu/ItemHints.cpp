#include "ItemHints.h"

#include "host/Constants.h"
#include "host/Text.h"

#include <array>
#include <functional>
#include <unordered_map>

namespace menu {

using namespace host;

namespace {

// An item's text as a user reads it: the part before the tab, without the "&"s that
// mark mnemonics ("&&" reads as one "&").
std::string plainText(std::string_view item)
{
    item = item.substr(0, std::min(item.find('\t'), item.size()));
    std::string out;
    out.reserve(item.size());
    for (std::size_t i = 0; i < item.size(); ++i) {
        if (item[i] == '&') {
            if (i + 1 < item.size() && item[i + 1] == '&')
                out += '&', ++i;
            continue;
        }
        out += item[i];
    }
    return out;
}

// What choosing an item of a row with these fields does, in its users' words: the
// row's own "Hint" when it has one, otherwise what the item opens or runs. Library
// and method names are the developer's: they show only when the item fails (the
// handler's box). Empty for a row that runs nothing and has no hint.
std::string hintOfRow(std::string_view aExec, std::string_view aParam, std::string_view aItem, std::string_view aHint)
{
    if (!aHint.empty())
        return std::string(aHint);
    if (aExec.empty())
        return {};
    if (aExec == "Form") {
        const FormParam parts = splitFormParam(aParam);
        if (!parts.proper())
            return "Cannot open a form: \"" + std::string(aParam) + "\" names no form file and title";
        // The loader gives the window the row's title, whatever the form file's own is.
        return "Opens " + std::string(parts.title);
    }
    if (aExec == "Method")
        return "Runs " + plainText(aItem);
    return "Does nothing: its row names neither a form nor a method";
}

struct KeyView {
    std::string_view parent, item;
    bool operator==(const KeyView&) const = default;
};

struct KeyViewHash {
    std::size_t operator()(const KeyView& key) const
    {
        const std::hash<std::string_view> hash;
        return hash(key.parent) * 31 + hash(key.item);
    }
};

// Read when the user points at an item: the table must stay free for writers.
struct LeaveRecord {
    TCursor& cursor;
    ~LeaveRecord() { cursor.leaveRecord(); }
};

} // namespace

std::string unavailableHint(std::int16_t iMenuAttrib, std::string_view aInitState)
{
    if (iMenuAttrib & (MenuDisabled | MenuGrayed))
        return "Not available: the menu table gives this item the initial state " + std::string(aInitState);
    return {};
}

RowHints::RowHints(Host& host)
    : HintSource(host)
    , m_cursor(host)
{
}

void RowHints::setRows(const TCursor& tcMenu, std::shared_ptr<const std::vector<RowKey>> keys)
{
    m_keys = std::move(keys);
    if (!m_cursor.attach(tcMenu))
        return;
    m_parent = m_cursor.fieldNo("Parent");
    m_item = m_cursor.fieldNo("Item");
    m_exec = m_cursor.fieldNo("Exec");
    m_lib = m_cursor.fieldNo("Lib");
    m_param = m_cursor.fieldNo("Param");
    // "Hint" is optional: a table without it gets the texts made from the row.
    m_hint = -1;
    for (int field = 0; field < m_cursor.fieldCount(); ++field)
        if (equalsIgnoreCase(m_cursor.fieldName(field), "Hint"))
            m_hint = field;
}

std::string RowHints::hint(int ref) const
{
    if (!m_keys || ref < 0 || std::size_t(ref) >= m_keys->size() || m_exec < 0)
        return {};
    const LeaveRecord leave { m_cursor };
    return rowHint((*m_keys)[std::size_t(ref)]);
}

std::string RowHints::rowHint(const RowKey& key) const
{
    // The row by its key, as the handler finds a shown item's row: a row changed
    // since the build says what it does now, a row gone says nothing.
    if (!m_cursor.locate(std::vector<std::string> { "Parent", "Item" }, std::vector<std::string> { key.parent, key.item }))
        return {};
    return hintOfRow(m_cursor.value(m_exec), m_cursor.value(m_param), key.item,
                     m_hint >= 0 ? m_cursor.value(m_hint) : std::string());
}

std::vector<std::string> RowHints::hints(const std::vector<int>& refs) const
{
    std::vector<std::string> texts(refs.size());
    if (!m_keys || m_exec < 0)
        return texts;
    // A few rows are found faster one by one than in a pass over every record.
    if (refs.size() < 64 || refs.size() * 8 < m_keys->size())
        return HintSource::hints(refs);
    const LeaveRecord leave { m_cursor };
    // The asks of each key; a key the pass finds leaves the map, so that each takes
    // its first record in index order, as a lookup does.
    std::unordered_map<KeyView, std::vector<std::size_t>, KeyViewHash> asked;
    for (std::size_t i = 0; i < refs.size(); ++i)
        if (refs[i] >= 0 && std::size_t(refs[i]) < m_keys->size()) {
            const RowKey& key = (*m_keys)[std::size_t(refs[i])];
            asked[KeyView { key.parent, key.item }].push_back(i);
        }
    const std::vector<int> fields { m_parent, m_item, m_exec, m_param, m_hint >= 0 ? m_hint : m_lib };
    std::array<std::string_view, 5> values;
    m_cursor.scan(fields, [&] {
        if (asked.empty())
            return;
        m_cursor.valueViews(fields, values);
        const auto found = asked.find(KeyView { values[0], values[1] });
        if (found == asked.end())
            return;
        const std::string text = hintOfRow(values[2], values[3], values[1], m_hint >= 0 ? values[4] : std::string_view());
        for (std::size_t i : found->second)
            texts[i] = text;
        asked.erase(found);
    });
    m_cursor.leaveRecord();
    // A key whose text matches no record may still match one as the database compares
    // (a column that ignores letter case): those are looked up as one alone would be.
    for (const auto& [key, asks] : asked) {
        const std::string text = rowHint((*m_keys)[std::size_t(refs[asks.front()])]);
        m_cursor.leaveRecord();
        for (std::size_t i : asks)
            texts[i] = text;
    }
    return texts;
}

} // namespace menu
