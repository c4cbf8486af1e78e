#pragma once

// The users of an application whose tables are in tables.db: the table USERS, which
// the user commands write and the desktop only reads. A password is kept only as an
// Argon2id hash (libsodium's crypto_pwhash_str, in the password module), never in
// the clear. Also where the host records the attempts it refused.
#include "host/Host.h"

#include <QString>

#include <optional>
#include <string>

namespace host {

class Database;

inline constexpr const char* kUsersTable = "USERS";
// A refused sign-in answers no sooner than this after the attempt.
inline constexpr int kRefusedSignInMs = 1000;
// The one text of a refused sign-in: a wrong login and a wrong password read alike.
inline constexpr const char* kSignInRefused = "The login or the password is wrong.";

// Throws a Failure (ConversionFailed) saying what is wrong: a login is 1 to 63 of
// the letters, digits, '.', '_' and '-', and starts with a letter or a digit.
void checkLogin(const std::string& login);
// The codes as they are kept: upper case, each letter once, in the order given.
// Throws a Failure (ConversionFailed) for a character that is no letter A to Z.
std::string normalCodes(const std::string& codes);

// Both load the password module on first use (Passwords.h) and throw a Failure
// (ModuleMissing) saying what to install when it is missing. hashPassword throws a
// Failure (ConversionFailed) for an empty password, and when the hash cannot be made
// (no memory).
std::string hashPassword(const std::string& password);
bool passwordMatches(const std::string& hash, const std::string& password);

// The application's users, read from its tables on every call: the user commands
// may change them while the desktop runs.
class Users {
public:
    explicit Users(Database& database);
    ~Users();
    Users(const Users&) = delete;
    Users& operator=(const Users&) = delete;

    // Whether the application has users: the table USERS holds a row; on a server,
    // the connection's login belongs to a code role (serverLogin). False when the
    // folder has no database that could hold one, or the server cannot be reached
    // (then no table can be read either). Throws a Failure (UsersUnreadable) when
    // the users cannot be read: nobody may then pass for having none.
    bool any();
    // The user of that login (letter case ignored) when this is the password;
    // nullopt otherwise. An unknown login costs the same work as a wrong password.
    // Throws a Failure (UsersUnreadable) as any() does.
    std::optional<User> verify(const std::string& login, const std::string& password);

    // On a server: the login the connection was made as (libpq's password, ~/.pgpass
    // and PG* variables, checked by the server) with the letters of the code roles
    // menudesk_code_x it belongs to, directly or through other roles; nullopt when it
    // belongs to none. Throws a Failure as the store does.
    std::optional<User> serverLogin();

private:
    Database& m_database;
    std::string m_decoyHash; // what an unknown login's password is checked against
};

// The folder where the host keeps what it records for this person:
// $XDG_STATE_HOME/menudesk, else ~/.local/state/menudesk.
QString stateFolder();
// Appends one line to refusals.log in stateFolder(): the time (UTC), the login and
// the item, tab-separated; control characters in them become spaces. False when
// it cannot be written.
bool appendRefusal(const std::string& login, const std::string& item);

} // namespace host
