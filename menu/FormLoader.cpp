// aFormLoader and aOpenForm: opening the form that a "Form" row names.
#include "MenuLibrary.h"
#include "MenuRules.h"

#include "host/Form.h"
#include "host/Host.h"

namespace menu {

using namespace host;

// Returns an empty string on success, otherwise the error text. A malformed specification is
// turned down before any window is looked for or opened.
std::string MenuLibrary::aFormLoader(const std::string& aFormSpec, bool lMultiInstance)
{
    const FormParam parts = splitFormParam(aFormSpec);
    if (!parts.proper())
        return "\"" + aFormSpec + "\": \nImproper form name specification.  See system administrator.";
    const std::string aFile(parts.file);
    const std::string aTitle(parts.title);

    if (lMultiInstance)
        return aOpenForm(aFile, aTitle);

    Form fCrntForm(host());
    // The search goes by title, which works because aOpenForm() gives each window it opens the
    // title from the specification. With lMultiInstance set this search is skipped, so a second
    // window may carry the same title.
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
            return "Cannot open: \"" + aTitle + "\"\nFile: " + aFile + ".\nHost error:  "
                + std::to_string(int(host().errorCode())) + "->" + host().errorMessage();
        // A form that closed itself while opening has no window to title.
        if (!fCrntForm.setTitle(aTitle))
            host().fail(host().errorCode(), host().errorMessage());
        return {};
    } catch (const Failure&) {
        // A Failure thrown within the try block becomes text here, so the caller has one kind of
        // result to check.
        return "Error occured when trying to open form file: " + aFile + ".  " + host().errorMessage();
    }
}

} // namespace menu
