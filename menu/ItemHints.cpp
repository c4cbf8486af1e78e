#include "ItemHints.h"
#include "MenuRules.h"

#include "host/Constants.h"
#include "host/Text.h"

namespace menu {

using namespace host;

ItemHints::ItemHints(const TCursor& tcMenu)
    : m_menu(tcMenu)
{
    try {
        m_exec = tcMenu.fieldNo("Exec");
        m_lib = tcMenu.fieldNo("Lib");
        m_param = tcMenu.fieldNo("Param");
    } catch (const Failure&) {
        m_exec = -1;
    }
}

std::vector<int> ItemHints::fields() const
{
    if (m_exec < 0)
        return {};
    return { m_exec, m_lib, m_param };
}

std::string ItemHints::forCurrentRow(std::int16_t iMenuAttrib, std::string_view aInitState, bool lHostCommand) const
{
    if (iMenuAttrib & (MenuDisabled | MenuGrayed))
        return "Not available: the menu table gives this item the initial state " + std::string(aInitState);
    if (lHostCommand || m_exec < 0)
        return {};
    // The same reading of the row as HandleMenu's and aFormLoader's.
    const std::string_view aExec = m_menu.valueView(m_exec);
    // A row that runs nothing has nothing to say, and costs no more reading.
    if (aExec.empty())
        return {};
    const std::string_view aParam = m_menu.valueView(m_param);
    if (aExec == "Form") {
        const FormParam parts = splitFormParam(aParam);
        if (!parts.proper())
            return "Cannot open a form: \"" + std::string(aParam) + "\" names no form file and title";
        // The loader gives the window the row's title, whatever the form file's own is.
        return "Opens " + std::string(parts.title) + " (" + std::string(parts.file) + ")";
    }
    if (aExec == "Method")
        return "Runs " + std::string(aParam) + " in " + std::string(m_menu.valueView(m_lib));
    return "Does nothing: its row names neither a form nor a method";
}

} // namespace menu
