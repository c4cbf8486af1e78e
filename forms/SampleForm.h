#pragma once

#include "host/FormCode.h"
#include "host/Library.h"

namespace forms {

// The code of the sample forms FORMA and FORMB: they hold the menu library and
// forward application items to its command handler, so that the menu keeps working
// while one of them is in front. The two differ only in their form files.
class SampleForm : public host::FormCode {
public:
    explicit SampleForm(host::Host& host);

    void open(host::Event& event) override;
    void menuAction(host::MenuEvent& event) override;

private:
    host::Library libUtil;
};

} // namespace forms
