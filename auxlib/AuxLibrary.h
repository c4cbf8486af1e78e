#pragma once

#include "host/Library.h"

namespace auxlib {

// The library AUXLIB: commands that menu rows run by name. It keeps no state.
class AuxLibrary : public host::LibraryCode {
public:
    explicit AuxLibrary(host::Host& host);

    void ExitSystem();
    void QuitSystem();
    void DoMethodA();
    void DoMethodB();
    void CloseForm();
    void CloseAll();
};

} // namespace auxlib
