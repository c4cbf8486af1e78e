/*
 * Runs the menu builder for one code string at a time and merges the bar it shows into a single
 * list of items. Each call of addColumn adds a column, flattens the bar into paths, and finds or
 * inserts an item for each path and id. m_index remembers where the items stand in the list, so
 * later columns fill in the same items. An item with no entry for a column was not shown there.
 */
#include "AccessMatrix.h"

#include "Desktop.h"
#include "HostPrivate.h"
#include "MenuRules.h"
#include "host/Constants.h"

const QString kPathSeparator = QString::fromUtf8(" \u203a ");

void AccessMatrix::addColumn(const std::string& code)
{
    constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
    constexpr host::Declared<std::string(std::int16_t)> aRowOfChoice { "aRowOfChoice" };
    const int column = int(columns.size());
    // The column is added even when the build fails; its bar then stays empty and no item gets a
    // cell for it.
    columns.push_back({ QString::fromStdString(code), m_libUtil.call(lBuildMenu, m_tcMenu, code), {} });
    std::vector<host::MenuEntry> bar;
    if (columns.back().built)
        bar = m_host.d().desktop().shownMenu(host::Desktop::StatusTexts::Omitted);
    // Every item of the bar in the bar's order, depth first and without recursion.
    struct Frame {
        const std::vector<host::MenuEntry>* entries;
        std::size_t next;
        QString path;
    };
    std::vector<Frame> stack { { &bar, 0, QString() } };
    std::vector<std::pair<const host::MenuEntry*, QString>> found;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries->size()) {
            stack.pop_back();
            continue;
        }
        const host::MenuEntry& entry = (*frame.entries)[frame.next++];
        // Text after a tab in the entry is dropped, so it is not part of the path or of the key.
        const QString text = QString::fromStdString(entry.text).section('\t', 0, 0);
        const QString here = frame.path.isEmpty() ? text : frame.path + kPathSeparator + text;
        // push_back may move the frames, so the reference frame must not be used after it; next
        // was advanced above for that reason.
        if (entry.kind == host::MenuEntry::Kind::PopUp && entry.entries)
            stack.push_back({ entry.entries.get(), 0, here });
        else if (entry.kind == host::MenuEntry::Kind::Item)
            found.emplace_back(&entry, here);
    }
    // An item first seen now goes where this bar puts it among the items known.
    std::list<Item>::iterator previous = items.end();
    for (std::size_t k = 0; k < found.size(); ++k) {
        const host::MenuEntry& entry = *found[k].first;
        const auto key = std::make_pair(found[k].second, entry.id);
        auto at = m_index.find(key);
        if (at == m_index.end()) {
            auto where = items.end();
            // With A and C known, a bar of A, B, C puts B right after A. A bar that starts with B
            // has no predecessor, so the loop below looks for the next known item, C, and B goes
            // before it.
            if (previous != items.end()) {
                where = std::next(previous);
            } else {
                for (std::size_t j = k + 1; j < found.size() && where == items.end(); ++j) {
                    const auto known = m_index.find(std::make_pair(found[j].second, found[j].first->id));
                    if (known != m_index.end())
                        where = known->second;
                }
            }
            // The index can keep iterators because inserting into a std::list leaves the existing
            // ones valid.
            at = m_index.emplace(key, items.insert(where, Item { found[k].second, entry.id, {}, {} })).first;
        }
        previous = at->second;
        Item& item = *at->second;
        // Disabled is tested first and wins when both attributes are set.
        item.cells[column] = entry.attributes & host::MenuDisabled ? Cell::Disabled
            : entry.attributes & host::MenuGrayed                 ? Cell::Grayed
                                                                  : Cell::Shown;
        if (menu::isApplicationId(entry.id)) {
            const QString row = QString::fromStdString(m_libUtil.call(aRowOfChoice, entry.id));
            item.rows[column] = row.isEmpty() ? QString("no row") : "(\"" + row.section('\t', 0, 0) + "\", \""
                    + row.section('\t', 1) + "\")";
        }
    }
}
