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

    // postgresql://user@host:port/dbname, parts not given filled in from libpq's
    // environment, for messages: which server failed. Holds no password.
    std::string describe() const;
};

// `postgresql://[user@][host][:port][/dbname][?host=/socket/folder]`. Throws a
// Failure (DatabaseSettingsInvalid) for anything else, and for a URL holding a
// password: a password on a command line is visible to every user of the machine.
ServerAddress serverAddressFromUrl(const std::string& url);

// database.json: {"driver": "postgresql", "host": ..., "port": ..., "dbname": ...,
// "user": ...}; every key but driver optional. Throws a Failure
// (DatabaseSettingsInvalid) naming the file for anything else, a "password" key
// included.
ServerAddress serverAddressFromFile(const QString& path);

} // namespace host
