#pragma once

#include <string>

namespace host {

// What every program on the host does before it makes its QApplication: give Qt a
// private runtime folder when the session has none (Qt warns on every start without
// one), and drop the offscreen platform's warnings about window features it lacks.
void prepareQtEnvironment();

// The private runtime folder under `parent` (the temporary folder): parent/
// menudesk-runtime-UID when that is a folder of this user's, reached without following
// a link, made or set to mode 0700 through its own descriptor. Anything else standing
// under that name (a link, a file, another user's folder) is left as it is, and a
// fresh folder parent/menudesk-runtime-UID-XXXXXX is made instead. Empty when neither
// can be made.
std::string makeRuntimeFolder(const std::string& parent);

} // namespace host
