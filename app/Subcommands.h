#pragma once

#include <QStringList>

#include <span>

// A subcommand of menudesk: `menudesk NAME [options]`. run() gets the program and the
// subcommand's own arguments (the name itself left out), parses them before any
// QApplication exists, and answers the exit status (2 for a usage error).
struct Subcommand {
    const char* name;
    const char* summary; // one line, for menudesk --help
    int (*run)(const QStringList& arguments);
};

std::span<const Subcommand> subcommands();
// The subcommand of that name; nullptr for none.
const Subcommand* findSubcommand(const QString& name);
