#pragma once

// The desktop's own icons, from the host's resources (:/menudesk/icons/NAME-SIZE.png,
// drawn by app/mkicons). An icon reads its pictures the first time it is drawn, once
// for all copies of it: a start reads no icon theme, and an icon never shown costs
// nothing.

#include <QIcon>

namespace host {

// NAME is one of edit-cut, edit-copy, edit-paste, view-tile, view-cascade, menudesk.
QIcon resourceIcon(const char* name);

} // namespace host
