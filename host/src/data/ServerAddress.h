#pragma once

#include <QString>

#include <string>

namespace host {

// Where an application's tables live on a PostgreSQL server. Every part may be empty:
// libpq then takes its own default and environment (PGHOST, PGPORT, PGDATABASE,
// PGUSER). A password is never part of it: libpq finds one in PGPASSWORD or ~/.pgpass.
struct ServerAddress {
    std::string host; // a name, an address, or a socket folder (starting with /)
    std::string port;
    std::string dbname;
    std::string user;

    // How a desktop hears of table changes. Auto: LISTEN when connected straight to
    // the server, polling the change counter when a pooler (PgBouncer in transaction
    // pooling) stands between, as found at connect. Either may be forced.
    enum class Changes { Auto, Listen, Poll };
    Changes changes = Changes::Auto;
    int pollMs = 2000; // polling: how often the change counter is read

    // postgresql://user@host:port/dbname, parts not given filled in from libpq's
    // environment, for messages: which server failed. Holds no password.
    std::string describe() const;
};

// `postgresql://[user@][host][:port][/dbname][?host=/socket/folder][&changes=listen|poll][&poll=SECONDS]`. Throws a
// Failure (DatabaseSettingsInvalid) for anything else, and for a URL holding a
// password: a password on a command line is visible to every user of the machine.
ServerAddress serverAddressFromUrl(const std::string& url);

// database.json: {"driver": "postgresql", "host": ..., "port": ..., "dbname": ...,
// "user": ..., "changes": "auto"|"listen"|"poll", "poll_seconds": 2}; every key but
// driver optional. Throws a Failure
// (DatabaseSettingsInvalid) naming the file for anything else, a "password" key
// included.
ServerAddress serverAddressFromFile(const QString& path);

} // namespace host
