// lGetMenuTable and lBuildMenu: the menu table turned into the menu bar.
#include "MenuLibrary.h"

#include "ItemHints.h"

#include "host/Host.h"

namespace menu {

using namespace host;

MenuLibrary::MenuLibrary(Host& host)
    : LibraryCode(host)
    , tcGlobalMenu(host)
{
    declare("lGetMenuTable", &MenuLibrary::lGetMenuTable);
    declare("lBuildMenu", &MenuLibrary::lBuildMenu);
    declare("HandleMenu", &MenuLibrary::HandleMenu);
    declare("aFormLoader", &MenuLibrary::aFormLoader);
    declare("CloseAll", &MenuLibrary::CloseAll);
    declare("aRowOfChoice", &MenuLibrary::aRowOfChoice);
}

bool MenuLibrary::lGetMenuTable(TCursor& tcMenu)
{
    if (!tcMenu.attach(tcGlobalMenu)) {
        host().msgInfo("System Error", "Could not open menu table.");
        return false;
    }
    return true;
}

bool MenuLibrary::lBuildMenu(TCursor& tcMenu, const std::string& aUserSecurity)
{
    if (!lPermitted(aUserSecurity))
        return false;
    if (!tcGlobalMenu.attach(tcMenu) || !tcMenu.switchIndex(kOrderIndex)) {
        m_tableFault = host().errorMessage();
        m_shownRows.clear();
        host().msgStop("Error", "Unable to use " + tcMenu.tableName() + "->Parent-Item-Order index.");
        return false;
    }

    MenuAssembly mnuMain(host(), tcMenu.tableName(), aUserSecurity);
    // The texts of the new bar's items: kept, as its rows are, while the bar shows.
    auto hints = std::make_shared<RowHints>(host());
    std::vector<int> shownRows;
    std::shared_ptr<const std::vector<RowKey>> shownKeys;
    try {
        // Every field the library reads, checked before anything is built.
        const MenuFields fields = menuFields(tcMenu);
        mnuMain.setHintSource(hints);
        // Only the fields that the rows are read for: an item's hint reads its row later.
        const std::vector<int> read { fields.parent, fields.item, fields.constant, fields.state,
                                      fields.keys,   fields.security, fields.tag };
        tcMenu.scan(read, [&] {
            const MenuAssembly::Result result = mnuMain.addRow(readRowView(tcMenu, fields));
            if (result.outcome == MenuAssembly::Outcome::DeveloperError)
                host().msgStop("Developer Error!", result.message);
            else if (result.outcome == MenuAssembly::Outcome::LimitExceeded)
                throw Failure(ErrorCode::ConversionFailed, result.message);
        });
        shownRows = mnuMain.shownRows();
        m_stateField = fields.state;
        shownKeys = std::make_shared<const std::vector<RowKey>>(mnuMain.takeKeys());
        hints->setRows(tcMenu, shownKeys);
    } catch (const Failure& failure) {
        // A missing field, an unreadable table or one beyond the limits: nothing is shown.
        m_tableFault = failure.message();
        m_shownRows.clear();
        host().msgStop("Error", failure.message());
        return false;
    }

    mnuMain.bar().show(aUserSecurity);
    m_shownHints = std::move(hints);
    m_shownRows = std::move(shownRows);
    m_shownKeys = std::move(shownKeys);
    m_tableFault.clear();
    aBuiltSecurity = aUserSecurity;
    watchMenuTable(tcMenu.tableName());
    return true;
}

} // namespace menu
