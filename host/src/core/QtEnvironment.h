#pragma once

namespace host {

// What every program on the host does before it makes its QApplication: give Qt a
// private runtime folder when the session has none (Qt warns on every start without
// one), and drop the offscreen platform's warnings about window features it lacks.
void prepareQtEnvironment();

} // namespace host
