#include "host/Menu.h"

#include "HostPrivate.h"
#include "host/Text.h"

namespace host {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// text elided to `most` characters, as a menu shows it.
void appendElided(std::string& out, std::string_view text, std::size_t most)
{
    const std::string elided = elidedText(text, most);
    if (elided == text) {
        out.append(text);
        return;
    }
    std::string_view kept(elided);
    kept.remove_suffix(kEllipsis.size());
    // An odd run of ampersands at the end would make the ellipsis the mnemonic.
    std::size_t ampersands = 0;
    while (ampersands < kept.size() && kept[kept.size() - 1 - ampersands] == '&')
        ++ampersands;
    if (ampersands % 2 == 1)
        kept.remove_suffix(1);
    out.append(kept).append(kEllipsis);
}

// Most texts are short: those go on as they are, without a copy.
std::string shownMenuText(std::string&& text)
{
    return text.size() > MenuTextShown ? host::shownMenuText(std::string_view(text)) : std::move(text);
}

} // namespace

std::string shownMenuText(std::string_view text)
{
    std::string shown;
    const std::size_t tab = text.find('\t');
    appendElided(shown, text.substr(0, tab), MenuTextShown);
    if (tab != std::string_view::npos) {
        shown.push_back('\t');
        appendElided(shown, text.substr(tab + 1), MenuTextShown);
    }
    return shown;
}

std::string shownStatusText(std::string_view text)
{
    std::string shown;
    appendElided(shown, text, MenuTextShown);
    return shown;
}

HintSource::HintSource(Host& host)
    : m_host(&host)
{
}

HintSource::~HintSource() = default;

namespace {

// Texts are asked for while the user points at the bar, in between whatever the
// application does: a row that cannot be read any more shows no text and leaves the
// host's last failure as it was.
class KeepLastFailure {
public:
    explicit KeepLastFailure(HostPrivate& host)
        : m_host(host)
        , m_code(host.lastCode)
        , m_message(host.lastMessage)
    {
    }
    ~KeepLastFailure()
    {
        m_host.lastCode = m_code;
        m_host.lastMessage = std::move(m_message);
    }
    KeepLastFailure(const KeepLastFailure&) = delete;
    KeepLastFailure& operator=(const KeepLastFailure&) = delete;

private:
    HostPrivate& m_host;
    ErrorCode m_code;
    std::string m_message;
};

} // namespace

std::string HintSource::hintOrNone(int ref) const
{
    try {
        return hint(ref);
    } catch (const std::exception&) { // a Failure, or no memory for the text
        return {};
    }
}

std::string HintSource::text(int ref) const
{
    const KeepLastFailure keep(m_host->d());
    std::string text = hintOrNone(ref);
    if (text.size() > MenuTextShown)
        return shownStatusText(text);
    return text;
}

std::vector<std::string> HintSource::texts(const std::vector<int>& refs) const
{
    const KeepLastFailure keep(m_host->d());
    std::vector<std::string> texts;
    try {
        texts = hints(refs);
    } catch (const std::exception&) {
        texts.clear();
    }
    // One by one instead, each text on its own, as text() makes it.
    if (texts.size() != refs.size()) {
        texts.resize(refs.size());
        for (std::size_t i = 0; i < refs.size(); ++i)
            texts[i] = hintOrNone(refs[i]);
    }
    for (std::string& text : texts)
        if (text.size() > MenuTextShown)
            text = shownStatusText(text);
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
    entry.text = shownMenuText(std::move(text));
    entry.attributes = attributes;
    entry.id = id;
    entry.hint = hint.size() > MenuTextShown ? shownStatusText(hint) : std::move(hint);
}

void PopUpMenu::addText(std::string text, std::int16_t attributes, std::int16_t id,
                        std::weak_ptr<const HintSource> source, int ref)
{
    MenuEntry& entry = mutableEntries().emplace_back();
    entry.text = shownMenuText(std::move(text));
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
    entry.text = shownMenuText(std::move(text));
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
