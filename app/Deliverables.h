#pragma once

namespace host {
class Host;
}

// Registers the application's libraries (MENU, AUXLIB) and form code (LAUNCHER,
// FORMA, FORMB) with the host, by the names that menu rows and form files use.
void registerDeliverables(host::Host& host);
