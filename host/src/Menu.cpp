#include "host/Menu.h"

#include "HostPrivate.h"

namespace host {

PopUpMenu::PopUpMenu()
    : m_entries(std::make_shared<std::vector<MenuEntry>>())
{
}

std::vector<MenuEntry>& PopUpMenu::mutableEntries()
{
    // Copy on write: a popup already added elsewhere keeps the entries it had then.
    if (m_entries.use_count() > 1)
        m_entries = std::make_shared<std::vector<MenuEntry>>(*m_entries);
    return *m_entries;
}

void PopUpMenu::addText(std::string text, std::int16_t attributes, std::int16_t id, std::string hint)
{
    mutableEntries().push_back({ MenuEntry::Kind::Item, std::move(text), attributes, id, nullptr, std::move(hint) });
}

void PopUpMenu::addPopUp(std::string text, const PopUpMenu& popup)
{
    // Taken before the write: when popup is this very menu, the write then copies, and
    // the entry holds the entries as they were instead of a loop.
    std::shared_ptr<const std::vector<MenuEntry>> entries = popup.m_entries;
    mutableEntries().push_back({ MenuEntry::Kind::PopUp, std::move(text), 0, 0, std::move(entries), {} });
}

void PopUpMenu::addSeparator() { mutableEntries().push_back({ MenuEntry::Kind::Separator, {}, 0, 0, nullptr, {} }); }
void PopUpMenu::addBar() { mutableEntries().push_back({ MenuEntry::Kind::Bar, {}, 0, 0, nullptr, {} }); }
void PopUpMenu::addBreak() { mutableEntries().push_back({ MenuEntry::Kind::Break, {}, 0, 0, nullptr, {} }); }

Menu::Menu(Host& host)
    : m_host(&host)
{
}

void Menu::addText(std::string text, std::int16_t attributes, std::int16_t id, std::string hint)
{
    m_bar.addText(std::move(text), attributes, id, std::move(hint));
}

void Menu::addPopUp(std::string text, const PopUpMenu& popup)
{
    m_bar.addPopUp(std::move(text), popup);
}

void Menu::show() const
{
    m_host->d().showApplicationMenu(m_bar.m_entries, std::nullopt);
}

void Menu::show(const std::string& codeString) const
{
    m_host->d().showApplicationMenu(m_bar.m_entries, codeString);
}

} // namespace host
