#pragma once

#include "host/Host.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The host as every subcommand starts it: no display, the deliverables registered,
// every box recorded instead of shown (questions answered No).
class HeadlessHost : public host::DialogResponder {
public:
    // nullptr, with one line on standard error, when the folder does not exist.
    // databasePath: the tables, when not the folder's tables.db.
    static std::unique_ptr<HeadlessHost> start(const QString& workDir, const QString& databasePath = {});
    ~HeadlessHost() override;

    host::Host& host() { return *m_host; }
    std::string answer(const host::Box& box) override;
    std::vector<host::Box> boxes;

private:
    std::unique_ptr<host::Host> m_host;
};

// One line on standard error: "menudesk: " and the message.
void printError(const QString& message);

// Parses a subcommand's arguments (those after "menudesk SUB"). --help prints the
// help, whose usage line reads "menudesk SUB [options] " + usage, and answers 0; a
// usage error prints one line and answers 2; otherwise nullopt and the parser holds
// the options. Every subcommand takes --work DIR (default defaultWorkDir).
std::optional<int> parseSubcommand(QCommandLineParser& parser, const QString& sub, const QString& usage,
                                   const QString& description, QStringList arguments);
extern const QCommandLineOption kWorkOption;
// --work's value, or the sample application that the build assembles beside the executable.
QString workDir(const QCommandLineParser& parser);
