/*
 * Holds the fixed table of subcommands that both the dispatch in main and its help text read, so
 * one new entry makes a command callable and listed. The span and the pointers handed out refer to
 * static storage and stay valid for the whole run.
 */
#include "Subcommands.h"

#include "Commands.h"

namespace {

// One entry a subcommand.
const Subcommand kSubcommands[] = {
    { "menu", "Print the menu bar the builder shows for a security code string.", runMenuCommand },
    { "check", "Find the menu table's faults before a user meets them.", runCheckCommand },
    { "access", "Show which items each security code string sees.", runAccessCommand },
    { "export", "Write the menu table as text that diffs well.", runExportCommand },
    { "import", "Make the menu table from a file of export, after check.", runImportCommand },
    { "user", "Add, list, remove and change the users who sign in to the desktop.", runUserCommand },
    { "grant", "Grant a table on the server to the role of a security code.", runGrantCommand },
    { "design", "Open the menu designer: write the menu table in a window.", runDesignCommand },
    { "new", "Make a new application's folder that runs as it is.", runNewCommand },
};

} // namespace

std::span<const Subcommand> subcommands() { return kSubcommands; }

// The match is exact and case-sensitive: "user" is found, "User" is not. On nullptr main goes on
// with its own options and may take the word as a FORM.
const Subcommand* findSubcommand(const QString& name)
{
    for (const Subcommand& subcommand : kSubcommands)
        if (name == QLatin1String(subcommand.name))
            return &subcommand;
    return nullptr;
}
