#pragma once

#include <string>
#include <vector>

namespace host {
class TableStore;
}

// The users of an application on a PostgreSQL server are the server's login roles.
// The security code letter X is the role menudesk_code_x (NOLOGIN); a login's codes
// are the code roles it belongs to, directly or through others. The server's grants
// are the boundary: the menu table is readable by every code role and writable only
// by its owner, and each code role is granted the tables its users may read or
// write. Each function runs in one transaction and throws a Failure with the
// server's message.
namespace roles {

std::string codeRole(char letter);

// Makes the code roles of these letters that are missing and grants each SELECT on
// the menu table (as the server names it); nobody but the owner may write it.
void makeCodeRoles(host::TableStore& server, const std::string& letters, const std::string& menuTable);

// makeCodeRoles for every letter of the menu table's "Security" field; the letters.
std::string setUpCodeRoles(host::TableStore& server, const std::string& menuTableName);

struct ServerUser {
    std::string login, codes;
};
// Login roles that belong to some code role, by login.
std::vector<ServerUser> users(host::TableStore& server);
// A login role whose password the server keeps as SCRAM, member of the codes' roles.
// Throws a Failure (ConversionFailed) when the role is there already.
void addUser(host::TableStore& server, const std::string& login, const std::string& codes, const std::string& password);
// The three below throw a Failure (ConversionFailed) when there is no such user.
void removeUser(host::TableStore& server, const std::string& login);
void setPassword(host::TableStore& server, const std::string& login, const std::string& password);
void setCodes(host::TableStore& server, const std::string& login, const std::string& codes);
// Read: SELECT; write: SELECT, INSERT, UPDATE and DELETE (read takes the others back).
void grantTable(host::TableStore& server, char code, const std::string& table, bool write);

} // namespace roles
