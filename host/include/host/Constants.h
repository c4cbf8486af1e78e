#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Ids UserMenu < id <= UserMenuMax belong to application items; the host's own menu
// commands use ids outside that range.
inline constexpr std::int16_t UserMenu = 8000;
inline constexpr std::int16_t UserMenuMax = 10000;

// Menu item attributes; an item's attributes are their sum.
inline constexpr std::int16_t MenuEnabled = 128;
inline constexpr std::int16_t MenuDisabled = 64;
inline constexpr std::int16_t MenuGrayed = 32;
inline constexpr std::int16_t MenuHiLited = 512;

// The host's own menu commands. The desktop carries out each of them when it is chosen
// and no form handler drops the default action.
enum class HostCommand : std::int16_t {
    MenuEditUndo = 101,
    MenuEditCut = 102,
    MenuEditCopy = 103,
    MenuEditPaste = 104,
    MenuEditRedo = 105,
    MenuEditSelectAll = 106,
    MenuFileExit = 201,
    MenuViewSpeedBar = 301,
    MenuWindowTile = 401,
    MenuWindowCascade = 402,
    MenuWindowNext = 403,
    MenuHelpAbout = 501,
};

// The value of a host constant by name, the name compared without regard to case.
// Knows the menu commands above and the constants of this header.
// Raises a Failure (UnknownConstant) for any other name.
std::int16_t constantNameToValue(std::string_view name);

// The name of a host menu command id, empty when the id is none of them.
std::string_view hostCommandName(std::int16_t id);

} // namespace host
