/*
 * One table serves lookups in both directions: a name in any letter case gives its number, and a
 * command number gives its name. The first search covers the whole table and throws when nothing
 * matches; the second covers only the leading menu commands and answers with an empty view.
 */
#include "host/Constants.h"

#include "host/Failure.h"
#include "host/Text.h"

#include <array>
#include <utility>

namespace host {

namespace {

using C = HostCommand;
constexpr std::array<std::pair<std::string_view, std::int16_t>, 18> kConstants { {
    { "MenuEditUndo", std::int16_t(C::MenuEditUndo) },
    { "MenuEditCut", std::int16_t(C::MenuEditCut) },
    { "MenuEditCopy", std::int16_t(C::MenuEditCopy) },
    { "MenuEditPaste", std::int16_t(C::MenuEditPaste) },
    { "MenuEditRedo", std::int16_t(C::MenuEditRedo) },
    { "MenuEditSelectAll", std::int16_t(C::MenuEditSelectAll) },
    { "MenuFileExit", std::int16_t(C::MenuFileExit) },
    { "MenuViewSpeedBar", std::int16_t(C::MenuViewSpeedBar) },
    { "MenuWindowTile", std::int16_t(C::MenuWindowTile) },
    { "MenuWindowCascade", std::int16_t(C::MenuWindowCascade) },
    { "MenuWindowNext", std::int16_t(C::MenuWindowNext) },
    { "MenuHelpAbout", std::int16_t(C::MenuHelpAbout) },
    { "UserMenu", UserMenu },
    { "UserMenuMax", UserMenuMax },
    { "MenuEnabled", MenuEnabled },
    { "MenuDisabled", MenuDisabled },
    { "MenuGrayed", MenuGrayed },
    { "MenuHiLited", MenuHiLited },
} };
// Index 11, MenuHelpAbout, is the last command and index 12 is UserMenu, so a new command goes
// before UserMenu and raises this count.
constexpr std::size_t kCommandCount = 12; // the first entries are the menu commands

} // namespace

std::int16_t constantNameToValue(std::string_view name)
{
    for (const auto& [constant, value] : kConstants)
        if (equalsIgnoreCase(constant, name))
            return value;
    throw Failure(ErrorCode::UnknownConstant, "Unknown constant \"" + std::string(name) + "\".");
}

// The view points at a string literal in the table, so it stays valid for the whole run.
std::string_view hostCommandName(std::int16_t id)
{
    for (std::size_t i = 0; i < kCommandCount; ++i)
        if (kConstants[i].second == id)
            return kConstants[i].first;
    return {};
}

} // namespace host
