#pragma once

#include "host/FormCode.h"
#include "host/Library.h"
#include "host/TCursor.h"

namespace launcher {

// The form LAUNCHER, titled "Launcher": opens the menu library and the menu table,
// builds the menu, forwards application items to the command handler and lets its
// user rebuild the menu for another security code string.
class Launcher : public host::FormCode {
public:
    explicit Launcher(host::Host& host);

    void open(host::Event& event) override;
    void close(host::Event& event) override;
    void menuAction(host::MenuEvent& event) override;

private:
    void fldSecurityOpen(host::Event& event);
    void fldSecurityKeyChar(host::KeyEvent& event);
    // The letters a user may build for: the signed-in user's codes, else "ABC".
    std::string aUserCodes() const;

    // Form variables.
    host::Library libUtil;
    host::TCursor tcMenu;
};

} // namespace launcher
