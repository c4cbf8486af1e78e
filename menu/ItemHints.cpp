#include "ItemHints.h"

#include "host/Constants.h"

namespace menu {

using namespace host;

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
    m_exec = m_cursor.fieldNo("Exec");
    m_lib = m_cursor.fieldNo("Lib");
    m_param = m_cursor.fieldNo("Param");
}

std::string RowHints::hint(int ref) const
{
    if (!m_keys || ref < 0 || std::size_t(ref) >= m_keys->size() || m_exec < 0)
        return {};
    // The row by its key, as the handler finds a shown item's row: a row changed
    // since the build says what it does now, a row gone says nothing.
    const RowKey& key = (*m_keys)[std::size_t(ref)];
    // Read when the user points at an item: the table must stay free for writers.
    struct Leave {
        TCursor& cursor;
        ~Leave() { cursor.leaveRecord(); }
    } leave { m_cursor };
    if (!m_cursor.locate(std::vector<std::string> { "Parent", "Item" }, std::vector<std::string> { key.parent, key.item }))
        return {};
    // The same reading of the row as HandleMenu's and aFormLoader's.
    const std::string aExec = m_cursor.value(m_exec);
    const std::string aParam = m_cursor.value(m_param);
    const std::string aLib = m_cursor.value(m_lib);
    // A row that runs nothing has nothing to say.
    if (aExec.empty())
        return {};
    if (aExec == "Form") {
        const FormParam parts = splitFormParam(aParam);
        if (!parts.proper())
            return "Cannot open a form: \"" + aParam + "\" names no form file and title";
        // The loader gives the window the row's title, whatever the form file's own is.
        return "Opens " + std::string(parts.title) + " (" + std::string(parts.file) + ")";
    }
    if (aExec == "Method")
        return "Runs " + aParam + " in " + aLib;
    return "Does nothing: its row names neither a form nor a method";
}

} // namespace menu
