#pragma once

#include "MenuRules.h"
#include "host/Menu.h"
#include "host/TCursor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace menu {

// The status-line text of a disabled or grayed item: why it cannot be chosen. Empty
// for an enabled item.
std::string unavailableHint(std::int16_t iMenuAttrib, std::string_view aInitState);

// The status-line texts of a built bar's application items: the row's "Hint" when the
// table has that field and the row fills it, otherwise what choosing the item does
// in its users' words ("Opens Form A", "Runs Method A"), read from the item's row when
// the desktop asks, not while the bar is built. A host command's text is left to the
// host, a disabled item's is unavailableHint, made at build time.
class RowHints : public host::HintSource {
public:
    explicit RowHints(host::Host& host);
    // The rows of the items, by their number (MenuAssembly::takeKeys), read through a
    // cursor of its own on tcMenu's table.
    void setRows(const host::TCursor& tcMenu, std::shared_ptr<const std::vector<RowKey>> keys);

protected:
    // Empty when the row is no longer there, or runs nothing.
    std::string hint(int ref) const override;
    // Many rows in one pass over the table instead of a lookup each.
    std::vector<std::string> hints(const std::vector<int>& refs) const override;

private:
    std::string rowHint(const RowKey& key) const;
    mutable host::TCursor m_cursor;
    std::shared_ptr<const std::vector<RowKey>> m_keys;
    int m_parent = -1, m_item = -1, m_exec = -1, m_lib = -1, m_param = -1, m_hint = -1;
};

} // namespace menu
