#include "Subcommands.h"

#include "Commands.h"
#include "ServerSetup.h"

namespace {

// One entry a subcommand.
const Subcommand kSubcommands[] = {
    { "menu", "Print the menu bar the builder shows for a security code string.", runMenuCommand },
    { "import", "With --server-setup: make a PostgreSQL server tell desktops of table changes.", runImportCommand },
};

} // namespace

std::span<const Subcommand> subcommands() { return kSubcommands; }

const Subcommand* findSubcommand(const QString& name)
{
    for (const Subcommand& subcommand : kSubcommands)
        if (name == QLatin1String(subcommand.name))
            return &subcommand;
    return nullptr;
}
