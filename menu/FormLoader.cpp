// aFormLoader and aOpenForm: opening the form that a "Form" row names.
#include "MenuLibrary.h"

#include "host/Form.h"
#include "host/Host.h"

namespace menu {

using namespace host;

std::string MenuLibrary::aFormLoader(const std::string& aFormSpec, bool lMultiInstance)
{
    // The first bar splits: a title may hold bars of its own, a file name cannot.
    const std::size_t bar = aFormSpec.find('|');
    const std::string aFile = bar == std::string::npos ? std::string() : aFormSpec.substr(0, bar);
    const std::string aTitle = bar == std::string::npos ? std::string() : aFormSpec.substr(bar + 1);
    // Without a file name there is nothing to open, and without a title the window
    // could never be found again: both are improper.
    if (aFile.empty() || aTitle.empty())
        return "\"" + aFormSpec + "\": \nImproper form name specification.  See system administrator.";

    if (lMultiInstance)
        return aOpenForm(aFile, aTitle);

    Form fCrntForm(host());
    if (!fCrntForm.attach(aTitle))
        return aOpenForm(aFile, aTitle);
    fCrntForm.bringToTop();
    return {};
}

std::string MenuLibrary::aOpenForm(const std::string& aFile, const std::string& aTitle)
{
    try {
        Form fCrntForm(host());
        if (!fCrntForm.open(aFile))
            return "Cannot open: \"" + aTitle + "\"\nFile: " + aFile + ".\nParadox error:  "
                + std::to_string(int(host().errorCode())) + "->" + host().errorMessage();
        // A form that closed itself while opening has no window to title.
        if (!fCrntForm.setTitle(aTitle))
            host().fail(host().errorCode(), host().errorMessage());
        return {};
    } catch (const Failure&) {
        return "Error occured when trying to open form file: " + aFile + ".  " + host().errorMessage();
    }
}

} // namespace menu
