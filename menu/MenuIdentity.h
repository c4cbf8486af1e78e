#pragma once

#include <string>
#include <vector>

namespace host {
class Host;
}

namespace menu {

// The forms that the rows of the table "MENU" which a user of that code string sees,
// enabled, open (each form file's name once): what the desktop's own File › Open
// Form may offer a signed-in user. Raises a Failure when the table cannot be read.
std::vector<std::string> formsShownTo(host::Host& host, const std::string& aUserSecurity);

} // namespace menu
