#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The most characters (Unicode code points) that a menu shows of an item's or a
// popup's text, on each side of its tab (the text and the shortcut column), and that
// the status line shows of an item's status text. A longer text shows its first
// characters and "…": a menu lays out and shapes every text it holds whenever it
// opens, so that a text of megabytes would hold the desktop for seconds. The table
// keeps the whole text, and a choice runs its row as ever.
inline constexpr std::size_t MenuTextShown = 100;
// text as a menu shows it: at most MenuTextShown characters before its first tab and
// as many after, the tab kept.
std::string shownMenuText(std::string_view text);
// A status text as the status line shows it: at most MenuTextShown characters.
std::string shownStatusText(std::string_view text);

class Host;
class PopUpMenu;

// Where the status-line texts of a bar's items come from when the builder does not
// make them up front: the desktop asks for one only when it needs it (the item
// hovered or pointed at, the bar read back), and most items are never hovered.
class HintSource {
public:
    explicit HintSource(Host& host);
    virtual ~HintSource();
    HintSource(const HintSource&) = delete;
    HintSource& operator=(const HintSource&) = delete;

    // The text of the item recorded under ref; empty when there is none or it cannot
    // be made any more (its row gone); shortened as shownStatusText() does. Leaves the
    // host's last failure as it was.
    std::string text(int ref) const;
    // The texts of many items at once, texts[i] for refs[i]: the same as text() of
    // each, for one who needs them all (the whole bar read back).
    std::vector<std::string> texts(const std::vector<int>& refs) const;

protected:
    // May raise a Failure or record one: text() answers empty and forgets it.
    virtual std::string hint(int ref) const = 0;
    // hint() of each ref, unless a source knows a faster way to the same texts. A
    // Failure raised here makes texts() ask hint() of each instead.
    virtual std::vector<std::string> hints(const std::vector<int>& refs) const;

private:
    std::string hintOrNone(int ref) const;
    Host* m_host;
};

// One recorded entry of a menu bar or popup.
struct MenuEntry {
    enum class Kind { Item, Separator, Bar, Break, PopUp };
    Kind kind = Kind::Item;
    std::string text;             // items and popups; the text after a tab is the shortcut column
    std::int16_t attributes = 0;  // items: sum of MenuEnabled, MenuDisabled, MenuGrayed, MenuHiLited
    std::int16_t id = 0;          // items
    std::shared_ptr<const std::vector<MenuEntry>> entries; // popups: their entries as attached
    std::string hint;             // items: the status-line text while the item is hovered; may be empty
    // items without a hint: the source that makes it when asked, and the item's number there
    std::weak_ptr<const HintSource> hintSource;
    int hintRef = -1;
    int column = 0; // read back from the desktop: the column of its popup it shows in, from 0
};

// A popup menu: a value that records its entries in order. Adding a popup to another
// menu records the popup as it stands at that moment; entries added to it afterwards
// do not reach the copy already added. Copies are cheap: entries are shared until one
// side changes. Texts are recorded as the menu shows them (shownMenuText, and
// shownStatusText for hints).
class PopUpMenu {
public:
    PopUpMenu();

    // hint: what the status line says while the item is hovered (what it does, or why
    // it is disabled); empty leaves it to the host.
    void addText(std::string text, std::int16_t attributes, std::int16_t id, std::string hint = {});
    // The same, the hint made by source->text(ref) when the desktop needs it.
    void addText(std::string text, std::int16_t attributes, std::int16_t id, std::weak_ptr<const HintSource> source,
                 int ref);
    void addPopUp(std::string text, const PopUpMenu& popup);
    void addSeparator();
    void addBar();
    void addBreak();

    const std::vector<MenuEntry>& entries() const { return *m_entries; }

private:
    friend class Menu;
    std::vector<MenuEntry>& mutableEntries();
    std::shared_ptr<std::vector<MenuEntry>> m_entries;
};

// A menu bar, recorded like a popup. show() hands it to the host's desktop, where it
// replaces the current menu bar. An item's text after a tab that reads as one key
// (such as "Ctrl+X") is that item's key while it is enabled, unless another item of
// the bar claims the same key: then neither gets it.
class Menu {
public:
    explicit Menu(Host& host);

    void addText(std::string text, std::int16_t attributes, std::int16_t id, std::string hint = {});
    void addPopUp(std::string text, const PopUpMenu& popup);

    const std::vector<MenuEntry>& entries() const { return m_bar.entries(); }
    void show() const;
    // The same, telling the desktop the security code string the bar was built for:
    // the status line and the About box show it.
    void show(const std::string& codeString) const;

private:
    Host* m_host;
    PopUpMenu m_bar;
};

} // namespace host
