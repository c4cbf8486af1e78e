/*
 * Manages login roles, the roles behind the security code letters, and table grants on a
 * PostgreSQL server. The changing functions look up what they need first, then build one SQL
 * script and hand it to writeTransaction, so a script takes effect as a whole or not at all. Code
 * roles are created on the way wherever a grant needs them, so granting a table does not depend on
 * an earlier setup. Reading goes the other way: readGrants collects the rights of each code role
 * and of everyone as bit masks, and Grants::ofCodes merges them for one set of codes.
 */
#include "ServerRoles.h"

#include "Database.h"
#include "host/Failure.h"
#include "TableStore.h"

#include <algorithm>

namespace roles {

namespace {

// Made unless there: another program may make it at the same moment.
std::string ensureRole(const std::string& role)
{
    // CREATE ROLE has no IF NOT EXISTS, so the block swallows the error instead: duplicate_object
    // when the role is there, unique_violation when another session creates it at the same time.
    // The block works as a savepoint, so the surrounding transaction goes on after either.
    return "DO $$BEGIN CREATE ROLE " + host::quoteIdentifier(role)
        + " NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END$$;\n";
}

bool loginExists(host::TableStore& server, const std::string& login)
{
    // rolcanlogin leaves out group roles, so a code role's name does not pass as a user.
    return !server.query("SELECT 1 FROM pg_roles WHERE rolname = $1 AND rolcanlogin", { login }, "Looking up the user")
                .empty();
}

void requireUser(host::TableStore& server, const std::string& login)
{
    // Run before a change, so that removing a user or setting a password cannot hit a role that is
    // no login.
    if (!loginExists(server, login))
        throw host::Failure(host::ErrorCode::ConversionFailed, "no user " + login);
}

std::string grantCodes(const std::string& login, const std::string& codes)
{
    // Each role is created just before it is granted, as GRANT fails on a missing role. No codes
    // give an empty string, which callers can append as it is.
    std::string sql;
    for (char code : codes)
        sql += ensureRole(codeRole(code)) + "GRANT " + host::quoteIdentifier(codeRole(code)) + " TO "
            + host::quoteIdentifier(login) + ";\n";
    return sql;
}

// The schema that holds a table (as the server names it in FROM), quoted: a role
// reaches the table only with USAGE on it.
std::string schemaOf(host::TableStore& server, const std::string& table)
{
    // The server does the quoting with quote_ident, so the result goes into SQL unchanged and must
    // not be quoted again.
    const host::TableStore::Rows schema = server.query(
        "SELECT quote_ident(n.nspname) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE c.oid = $1::regclass",
        { table }, "Finding the schema of " + table);
    if (schema.size() != 1 || !schema[0][0])
        throw host::Failure(host::ErrorCode::TableNotFound, "No table " + table + ".");
    return *schema[0][0];
}

} // namespace

std::string codeRole(char letter)
{
    // Folded to lower case so that X and x mean the same role, menudesk_code_x. The queries below
    // match lower case letters only.
    if (letter >= 'A' && letter <= 'Z')
        letter = char(letter - 'A' + 'a');
    return std::string("menudesk_code_") + letter;
}

void makeCodeRoles(host::TableStore& server, const std::string& letters, const std::string& menuTable)
{
    const std::string schema = schemaOf(server, menuTable);
    // menuTable goes in as it stands, so it must already be quoted where needed. PUBLIC loses its
    // write rights first: every role holds what PUBLIC holds, and revoking from the code roles
    // alone would leave that way open.
    std::string sql = "REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON " + menuTable + " FROM PUBLIC;\n";
    for (char letter : letters) {
        const std::string role = host::quoteIdentifier(codeRole(letter));
        sql += ensureRole(codeRole(letter)) + "GRANT USAGE ON SCHEMA " + schema + " TO " + role + ";\n"
            + "GRANT SELECT ON " + menuTable + " TO " + role + ";\n"
            + "REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON " + menuTable + " FROM " + role + ";\n";
    }
    server.writeTransaction(sql, "Making the code roles");
}

std::string setUpCodeRoles(host::TableStore& server, const std::string& menuTableName)
{
    // The cast is not checked at run time; it relies on this store handing out ServerTableInfo
    // objects.
    const auto info = std::static_pointer_cast<const host::ServerTableInfo>(server.table(menuTableName));
    const int security = info->column("Security");
    std::string letters;
    // Without the field no letters are collected, and makeCodeRoles then only takes the write
    // rights from PUBLIC.
    if (security >= 0) {
        const host::TableStore::Rows codes = server.query("SELECT DISTINCT " + host::quoteIdentifier(info->columns[std::size_t(security)])
                                                       + " FROM " + info->from,
                                                   {}, "Reading the codes of " + menuTableName);
        // One value may hold several letters. "aB" and "B" together give A and B once each; NULL
        // counts as empty, and characters other than letters are passed over.
        for (const auto& row : codes)
            for (char c : row[0].value_or(std::string())) {
                const char letter = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
                if (letter >= 'A' && letter <= 'Z' && letters.find(letter) == std::string::npos)
                    letters += letter;
            }
    }
    // The query promises no order, so sorting makes the script and the returned letters the same
    // each time.
    std::sort(letters.begin(), letters.end());
    makeCodeRoles(server, letters, info->from);
    return letters;
}

std::vector<ServerUser> users(host::TableStore& server)
{
    // member_of starts with the direct memberships and adds those reached through other roles;
    // UNION drops repeated pairs, which also lets the recursion end. The prefix menudesk_code_ has
    // 14 characters, so substr from 15 yields the letter. A login that reaches the roles of a and
    // c is listed with "AC", and one that reaches none is dropped by the join.
    const host::TableStore::Rows rows = server.query(
        "WITH RECURSIVE member_of(login, role) AS ("
        "  SELECT m.member, m.roleid FROM pg_auth_members m"
        "  UNION SELECT member_of.login, m.roleid FROM pg_auth_members m JOIN member_of ON m.member = member_of.role)"
        " SELECT l.rolname, string_agg(DISTINCT upper(substr(r.rolname, 15)), '') FROM member_of"
        " JOIN pg_roles l ON l.oid = member_of.login AND l.rolcanlogin"
        " JOIN pg_roles r ON r.oid = member_of.role AND r.rolname ~ '^menudesk_code_[a-z]$'"
        " GROUP BY l.rolname ORDER BY l.rolname",
        {}, "Listing the users");
    std::vector<ServerUser> found;
    for (const auto& row : rows)
        found.push_back({ row[0].value_or(std::string()), row[1].value_or(std::string()) });
    return found;
}

void addUser(host::TableStore& server, const std::string& login, const std::string& codes, const std::string& password)
{
    // The second query also finds roles that cannot log in, since logins and groups share one set
    // of names.
    if (loginExists(server, login) || !server.query("SELECT 1 FROM pg_roles WHERE rolname = $1", { login }, "Looking up the user").empty())
        throw host::Failure(host::ErrorCode::ConversionFailed, "there is a role " + login + " already");
    // Only the verifier goes into the CREATE ROLE text, not the password itself.
    const std::string verifier = server.encryptPassword(password, login);
    server.writeTransaction("CREATE ROLE " + host::quoteIdentifier(login) + " LOGIN PASSWORD " + host::serverLiteral(verifier) + ";\n"
                                + grantCodes(login, codes),
                            "Adding the user " + login);
}

void removeUser(host::TableStore& server, const std::string& login)
{
    requireUser(server, login);
    // PostgreSQL refuses to drop a role that still owns objects or has privileges granted to it,
    // and memberships go with the role.
    server.writeTransaction("DROP ROLE " + host::quoteIdentifier(login) + ";\n", "Removing the user " + login);
}

void setPassword(host::TableStore& server, const std::string& login, const std::string& password)
{
    requireUser(server, login);
    const std::string verifier = server.encryptPassword(password, login);
    server.writeTransaction("ALTER ROLE " + host::quoteIdentifier(login) + " PASSWORD " + host::serverLiteral(verifier) + ";\n",
                            "Changing the password of " + login);
}

void setCodes(host::TableStore& server, const std::string& login, const std::string& codes)
{
    requireUser(server, login);
    std::string sql;
    // Finds direct memberships only, as those are what REVOKE can take from the login. A code
    // reached through another role therefore remains.
    const host::TableStore::Rows held = server.query(
        "SELECT r.rolname FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid JOIN pg_roles l ON l.oid = m.member"
        " WHERE l.rolname = $1 AND r.rolname ~ '^menudesk_code_[a-z]$'",
        { login }, "Looking up the user's codes");
    for (const auto& row : held)
        sql += "REVOKE " + host::quoteIdentifier(row[0].value_or(std::string())) + " FROM " + host::quoteIdentifier(login) + ";\n";
    // Revokes come first, then the new grants, in one transaction. Going from A and B to B and C
    // takes B away and gives it back, but other sessions see only the final state.
    server.writeTransaction(sql + grantCodes(login, codes), "Changing the codes of " + login);
}

void grantTable(host::TableStore& server, char code, const std::string& table, bool write)
{
    const std::string from = std::static_pointer_cast<const host::ServerTableInfo>(server.table(table))->from;
    // Whoever may write the menu table decides every user's menu.
    if (write) {
        // Stays empty when there is no MENU table, so the comparison below then refuses nothing.
        // Names are compared as the server store resolves them, so another spelling of the menu
        // table is caught too.
        std::string menu;
        try {
            menu = std::static_pointer_cast<const host::ServerTableInfo>(server.table("MENU"))->from;
        } catch (const host::Failure& failure) {
            if (failure.code() != host::ErrorCode::TableNotFound)
                throw;
        }
        if (from == menu)
            throw host::Failure(host::ErrorCode::DatabaseError,
                                table + " is the menu table: only its owner writes it, every code role may read it");
    }
    const std::string role = host::quoteIdentifier(codeRole(code));
    std::string sql = ensureRole(codeRole(code)) + "GRANT USAGE ON SCHEMA " + schemaOf(server, from) + " TO " + role
        + ";\nGRANT SELECT ON " + from + " TO " + role + ";\n";
    // Both branches leave SELECT in place. The REVOKE makes a read grant undo an earlier write
    // grant.
    sql += write ? "GRANT INSERT, UPDATE, DELETE ON " + from + " TO " + role + ";\n"
                 : "REVOKE INSERT, UPDATE, DELETE ON " + from + " FROM " + role + ";\n";
    server.writeTransaction(sql, "Granting " + table);
}

std::vector<std::uint8_t> Grants::ofCodes(const std::string& codes) const
{
    // Starts from what everyone holds and ORs in each code's mask, so rights only add up; a letter
    // without a role adds nothing. The masks run parallel to tables, one byte a table.
    std::vector<std::uint8_t> rights = ofEveryone;
    for (char c : codes) {
        const char letter = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        if (const auto of = ofCode.find(letter); of != ofCode.end())
            for (std::size_t t = 0; t < rights.size(); ++t)
                rights[t] |= of->second[t];
    }
    // Tested only after merging, because USAGE on the schema may come from one role and the table
    // right from another. With the query's values, 1 for SELECT from one role and 16 for USAGE
    // from another make 17, which ends as 1; SELECT without USAGE ends as 0.
    for (std::uint8_t& held : rights)
        held = held & SchemaUsage ? std::uint8_t(held & ~SchemaUsage) : std::uint8_t(0);
    return rights;
}

Grants readGrants(host::TableStore& server)
{
    // has_table_privilege counts what a role inherits and what PUBLIC holds, but not
    // the schema: without USAGE on it, from one role or another, the table is out of
    // reach.
    const host::TableStore::Rows rows = server.query(
        "SELECT r.rolname, t.name, t.oid::text,"
        " ((CASE WHEN has_table_privilege(r.rolname, t.oid, 'SELECT') THEN 1 ELSE 0 END)"
        "  + (CASE WHEN has_table_privilege(r.rolname, t.oid, 'INSERT') THEN 2 ELSE 0 END)"
        "  + (CASE WHEN has_table_privilege(r.rolname, t.oid, 'UPDATE') THEN 4 ELSE 0 END)"
        "  + (CASE WHEN has_table_privilege(r.rolname, t.oid, 'DELETE') THEN 8 ELSE 0 END)"
        "  + (CASE WHEN has_schema_privilege(r.rolname, t.schema, 'USAGE') THEN 16 ELSE 0 END))::text"
        " FROM (SELECT c.oid, n.oid AS schema, CASE WHEN pg_table_is_visible(c.oid) THEN c.relname::text"
        "        ELSE n.nspname || '.' || c.relname END AS name"
        "       FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        "       WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND n.nspname <> 'information_schema'"
        "        AND n.nspname !~ '^pg_') t"
        " CROSS JOIN (SELECT rolname::text FROM pg_roles WHERE rolname ~ '^menudesk_code_[a-z]$'"
        "             UNION ALL SELECT 'public') r"
        " ORDER BY t.name COLLATE \"C\", t.oid, r.rolname",
        {}, "Reading the grants");
    Grants grants;
    std::string lastTable;
    for (const auto& row : rows) {
        const std::string role = row[0].value_or(std::string());
        const std::string table = row[1].value_or(std::string());
        const std::string oid = row[2].value_or(std::string());
        const auto rights = std::uint8_t(std::stoi(row[3].value_or("0")));
        // A new oid starts a new table, as the displayed name alone might not tell two apart.
        // Every mask list grows by one zero here, which keeps them all as long as tables.
        if (grants.tables.empty() || oid != lastTable) {
            lastTable = oid;
            grants.tables.push_back(table);
            grants.ofEveryone.push_back(0);
            for (auto& [letter, of] : grants.ofCode)
                of.push_back(0);
        }
        const std::size_t t = grants.tables.size() - 1;
        if (role == "public") {
            grants.ofEveryone[t] = rights;
        } else {
            // The pattern in the query guarantees that the name ends in a letter from a to z.
            const char letter = char(role.back() - 'a' + 'A');
            // A letter met for the first time gets a list of t + 1 zeros, the present length of
            // tables; for a known letter try_emplace changes nothing.
            auto [of, fresh] = grants.ofCode.try_emplace(letter, t + 1, std::uint8_t(0));
            of->second[t] = rights;
        }
    }
    return grants;
}

} // namespace roles
