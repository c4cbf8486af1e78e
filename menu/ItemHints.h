#pragma once

#include "host/TCursor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace menu {

// The status-line text of an item row, as the builder gives it to the bar: what
// choosing the item does ("Opens Form A (FORMA)", "Runs DoMethodA in AUXLIB"),
// or why it cannot be chosen. A host command's text is left to the host.
class ItemHints {
public:
    // Looks up the fields it reads once; a table without them gets no hints.
    explicit ItemHints(const host::TCursor& tcMenu);
    std::string forCurrentRow(std::int16_t iMenuAttrib, std::string_view aInitState, bool lHostCommand) const;
    // The positions of the fields it reads, for a scan of chosen fields.
    std::vector<int> fields() const;

private:
    const host::TCursor& m_menu;
    int m_exec = -1, m_lib = -1, m_param = -1;
};

} // namespace menu
