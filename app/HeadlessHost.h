#pragma once

#include "CommandLine.h"
#include "host/Host.h"

#include <QString>

#include <memory>
#include <vector>

// The host as every subcommand starts it, after its options are read: Qt without a
// display, the deliverables registered, every box recorded instead of shown
// (questions answered No).
class HeadlessHost : public host::DialogResponder {
public:
    // nullptr, with one line on standard error, when the folder does not exist.
    // databasePath: the tables, when not the folder's tables.db; serverUrl: the tables
    // on that PostgreSQL server, whatever the folder says.
    static std::unique_ptr<HeadlessHost> start(const QString& workDir, const QString& databasePath = {},
                                               const QString& serverUrl = {});
    ~HeadlessHost() override;

    host::Host& host() { return *m_host; }
    std::string answer(const host::Box& box) override;
    std::vector<host::Box> boxes;

private:
    HeadlessHost() = default;
    cli::HeadlessApplication m_application;
    std::unique_ptr<host::Host> m_host;
};
