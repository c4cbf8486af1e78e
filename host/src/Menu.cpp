#include "host/Menu.h"

#include "HostPrivate.h"

namespace host {

HintSource::HintSource(Host& host)
    : m_host(&host)
{
}

HintSource::~HintSource() = default;

std::string HintSource::text(int ref) const
{
    // Asked while the user points at the bar, in between whatever the application
    // does: a row that cannot be read any more shows no text and changes nothing.
    HostPrivate& host = m_host->d();
    const ErrorCode code = host.lastCode;
    std::string message = host.lastMessage;
    std::string text;
    try {
        text = hint(ref);
    } catch (const std::exception&) { // a Failure, or no memory for the text
        text.clear();
    }
    host.lastCode = code;
    host.lastMessage = std::move(message);
    return text;
}

std::vector<std::string> HintSource::texts(const std::vector<int>& refs) const
{
    HostPrivate& host = m_host->d();
    const ErrorCode code = host.lastCode;
    std::string message = host.lastMessage;
    std::vector<std::string> texts;
    try {
        texts = hints(refs);
    } catch (const std::exception&) {
        texts.clear();
    }
    // One by one instead, each text on its own, as text() makes it.
    if (texts.size() != refs.size()) {
        texts.assign(refs.size(), std::string());
        for (std::size_t i = 0; i < refs.size(); ++i) {
            try {
                texts[i] = hint(refs[i]);
            } catch (const std::exception&) {
                texts[i].clear();
            }
        }
    }
    host.lastCode = code;
    host.lastMessage = std::move(message);
    return texts;
}

std::vector<std::string> HintSource::hints(const std::vector<int>& refs) const
{
    std::vector<std::string> texts;
    texts.reserve(refs.size());
    for (int ref : refs)
        texts.push_back(hint(ref));
    return texts;
}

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
    MenuEntry& entry = mutableEntries().emplace_back();
    entry.text = std::move(text);
    entry.attributes = attributes;
    entry.id = id;
    entry.hint = std::move(hint);
}

void PopUpMenu::addText(std::string text, std::int16_t attributes, std::int16_t id,
                        std::weak_ptr<const HintSource> source, int ref)
{
    MenuEntry& entry = mutableEntries().emplace_back();
    entry.text = std::move(text);
    entry.attributes = attributes;
    entry.id = id;
    entry.hintSource = std::move(source);
    entry.hintRef = ref;
}

void PopUpMenu::addPopUp(std::string text, const PopUpMenu& popup)
{
    // Taken before the write: when popup is this very menu, the write then copies, and
    // the entry holds the entries as they were instead of a loop.
    std::shared_ptr<const std::vector<MenuEntry>> entries = popup.m_entries;
    MenuEntry& entry = mutableEntries().emplace_back();
    entry.kind = MenuEntry::Kind::PopUp;
    entry.text = std::move(text);
    entry.entries = std::move(entries);
}

void PopUpMenu::addSeparator() { mutableEntries().emplace_back().kind = MenuEntry::Kind::Separator; }
void PopUpMenu::addBar() { mutableEntries().emplace_back().kind = MenuEntry::Kind::Bar; }
void PopUpMenu::addBreak() { mutableEntries().emplace_back().kind = MenuEntry::Kind::Break; }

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
