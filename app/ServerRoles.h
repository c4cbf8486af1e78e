#pragma once

#include <cstdint>
#include <map>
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
// Throws a Failure for writing the menu table, which only its owner writes.
void grantTable(host::TableStore& server, char code, const std::string& table, bool write);

// What the server lets the code roles do with each table, as its catalogs say.
enum Right : std::uint8_t { Select = 1, Insert = 2, Update = 4, Delete = 8, SchemaUsage = 16 };
constexpr std::uint8_t kReadRights = Select;
constexpr std::uint8_t kWriteRights = Select | Insert | Update | Delete;
struct Grants {
    // Every table and view of the database outside the server's own schemas, by the
    // name a cursor opens it by (schema.name where the search path does not find it),
    // in bytewise order.
    std::vector<std::string> tables;
    // The rights on each table (by tables' order) of every code role there is, by
    // its letter, and of PUBLIC, which every role holds, with SchemaUsage for USAGE
    // on the table's schema. Column grants are not counted.
    std::map<char, std::vector<std::uint8_t>> ofCode;
    std::vector<std::uint8_t> ofEveryone;

    // What a login that holds these codes' roles may do, by table: the union of its
    // roles' rights and PUBLIC's, none without USAGE on the schema from one of them.
    // Letters without a role add nothing.
    std::vector<std::uint8_t> ofCodes(const std::string& codes) const;
};
Grants readGrants(host::TableStore& server);

} // namespace roles
