// menudesk user add|list|remove|passwd|codes: the users of an application. With the
// tables in tables.db they live in its table USERS, which these commands write (each
// in one transaction) and the desktop only reads; a password only as its Argon2id
// hash. With the tables on a server they are its login roles (ServerRoles.h), the
// password kept by the server as SCRAM. Status 0 done, 1 no such user (or one
// already there), 2 could not run.
#include "Commands.h"
#include "CommandLine.h"
#include "Database.h"
#include "ServerRoles.h"
#include "TableStore.h"
#include "Users.h"
#include "Wipe.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// sqlite3_close refuses while a statement is still open on the connection, so every Statement has
// to be gone before its Connection. Declaring the statements after the UserTable, or in an inner
// scope, gives that order.
struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// A refusal of the command's own (no such user): status 1, not 2.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One connection to tables.db with the few operations the actions need. Errors of SQLite come out
// as std::runtime_error with its message. The class starts no transaction itself; runUserCommand
// puts BEGIN, COMMIT and ROLLBACK around the calls.
class UserTable {
public:
    explicit UserTable(const QString& path)
    {
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file is an error here instead of a new, empty
        // database.
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // SQLite usually hands out a handle even when the open fails. Owning it before the check
        // lets the throw below read its message and still close it.
        m_db.reset(db);
        if (rc != SQLITE_OK)
            throw std::runtime_error(path.toStdString() + ": " + sqlite3_errmsg(db));
        // Another process may hold the lock, so a call waits up to 5000 ms for it before it fails
        // as busy.
        sqlite3_busy_timeout(db, 5000);
        // With both settings off, a misspelt column name in double quotes is an error rather than
        // silently a string literal.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    }

    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    Statement prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql, -1, &statement, nullptr) != SQLITE_OK) {
            // A failed prepare leaves the statement null, and finalizing null does nothing, so the
            // error message is still there for fail().
            sqlite3_finalize(statement);
            fail();
        }
        return Statement(statement);
    }
    // Runs a statement that changes rows; how many it changed.
    int change(const Statement& statement)
    {
        // Only for statements that return no rows: a SQLITE_ROW would count as a failure here.
        if (sqlite3_step(statement.get()) != SQLITE_DONE)
            fail();
        // Zero is a valid answer and not an error. The callers turn it into Refused, for a login
        // that is missing or, on an insert, already taken.
        return sqlite3_changes(m_db.get());
    }
    // NOCASE on the key makes "Ann" and "ann" the same user, for the uniqueness check and for each
    // WHERE on "Login"; it folds ASCII letters only. A table that exists already is left as it is.
    void ensureTable()
    {
        exec("CREATE TABLE IF NOT EXISTS \"USERS\" (\"Login\" TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
             "\"Name\" TEXT, \"Codes\" TEXT NOT NULL, \"Password hash\" TEXT NOT NULL)");
    }
    // Lets the list action answer for a database without USERS, where a SELECT would fail to
    // prepare and creating the table would be a write.
    bool hasTable()
    {
        const Statement statement = prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'USERS' COLLATE NOCASE");
        return sqlite3_step(statement.get()) == SQLITE_ROW;
    }
    int count()
    {
        const Statement statement = prepare("SELECT count(*) FROM \"USERS\"");
        if (sqlite3_step(statement.get()) != SQLITE_ROW)
            fail();
        return sqlite3_column_int(statement.get(), 0);
    }
    sqlite3* db() { return m_db.get(); }
    // Reads the message of the latest call on this connection, so it has to come straight after
    // the call that failed.
    [[noreturn]] void fail() { throw std::runtime_error(sqlite3_errmsg(m_db.get())); }

private:
    Connection m_db;
};

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which is why callers may pass a
// temporary string. Parameters count from 1.
void bindText(const Statement& statement, int i, const std::string& text)
{
    sqlite3_bind_text(statement.get(), i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// The hash of the password on standard input's first line, which is never echoed
// nor printed.
std::string hashFromStdin()
{
    // The plain password lives only in this string, and it is wiped on both ways out, also when
    // hashing throws.
    std::string password = cli::readSecretLine();
    try {
        std::string hash = host::hashPassword(password);
        host::wipe(password);
        return hash;
    } catch (...) {
        host::wipe(password);
        throw;
    }
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// The users on a server: its login roles and their code roles.
int runOnServer(host::TableStore& server, const QString& action, const std::string& login, const std::string& codes,
                bool password)
{
    QTextStream out(stdout);
    try {
        if (action == "list") {
            // The empty third column stands where the list from tables.db prints the name, so both
            // lists have three tab-separated fields a line.
            for (const roles::ServerUser& user : roles::users(server))
                out << q(user.login) << "\t" << q(user.codes) << "\t\n";
            return 0;
        }
        // Standard input is read only for the actions that take a password; remove and codes never
        // wait for it.
        std::string secret = password ? cli::readSecretLine() : std::string();
        if (password && secret.empty())
            return cli::fail("The password is empty.");
        // The inner try exists only to wipe the password before a failure travels on to the outer
        // handler. The last branch takes whatever is left, which is "codes" because runUserCommand
        // has already refused unknown actions.
        try {
            if (action == "add")
                roles::addUser(server, login, codes, secret);
            else if (action == "remove")
                roles::removeUser(server, login);
            else if (action == "passwd")
                roles::setPassword(server, login, secret);
            else
                roles::setCodes(server, login, codes);
        } catch (...) {
            host::wipe(secret);
            throw;
        }
        host::wipe(secret);
        out << (action == "add" ? "added " : action == "remove" ? "removed " : "changed ") << q(login) << "\n";
        return 0;
    } catch (const host::Failure& failure) {
        // ConversionFailed is the one code that becomes status 1, the answer for a missing or
        // already present user; any other failure gives 2.
        return cli::fail(q(failure.message()), failure.code() == host::ErrorCode::ConversionFailed ? 1 : 2);
    }
}

} // namespace

int runUserCommand(const QStringList& arguments)
{
    cli::Parser parser("menudesk user", "Keeps the users of an application: in its tables.db, or on its server as login "
                                        "roles (code X: the role menudesk_code_x).\n"
                                        "  user add LOGIN --codes CODES [--name TEXT] --password-stdin\n"
                                        "  user list\n"
                                        "  user remove LOGIN\n"
                                        "  user passwd LOGIN --password-stdin\n"
                                        "  user codes LOGIN CODES\n"
                                        "The password is the first line of standard input. Status 0 done, 1 no such "
                                        "user or one already there, 2 could not run.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    const QCommandLineOption codes("codes", "The security code letters the user holds (A to Z).", "CODES");
    const QCommandLineOption name("name", "The user's full name.", "TEXT");
    const QCommandLineOption passwordStdin("password-stdin", "Read the password from the first line of standard input.");
    parser.addOptions({ work, database, codes, name, passwordStdin });
    parser.addPositionalArgument("ACTION", "add, list, remove, passwd or codes.", "ACTION");
    parser.addPositionalArgument("LOGIN", "The user's login.", "[LOGIN]");
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return parser.usageError("names no action: add, list, remove, passwd or codes");
    const QString action = positional.front();
    // The shape of each action: how many arguments follow its name, and whether it goes with
    // --codes, --name and --password-stdin. A new action needs a row here and a branch both in
    // runOnServer and in the transaction below, since the last else of each would take it for
    // another action. The "codes" action has false under codes because its letters come as the
    // second argument, not as the option.
    const struct {
        const char* name;
        int arguments;
        bool codes, name_, password;
    } actions[] = { { "add", 1, true, true, true },    { "list", 0, false, false, false },
                    { "remove", 1, false, false, false }, { "passwd", 1, false, false, true },
                    { "codes", 2, false, false, false } };
    const auto* shape = std::find_if(std::begin(actions), std::end(actions), [&](const auto& a) { return action == a.name; });
    if (shape == std::end(actions))
        return parser.usageError("no action \"" + action + "\": add, list, remove, passwd or codes");
    // The action itself is among the positionals: "codes ann AB" has three, and 3 - 1 matches the
    // 2 in its row.
    if (positional.size() - 1 != shape->arguments)
        return parser.usageError(action + (shape->arguments == 0 ? " takes no argument"
                                           : shape->arguments == 1 ? " takes one LOGIN" : " takes LOGIN and CODES"));
    // One comparison catches both mistakes, the option missing where it is needed and given where
    // it has no meaning. The name is optional for add, so its check below goes one way only.
    if (parser.isSet(codes) != shape->codes)
        return parser.usageError(action + (shape->codes ? " needs --codes CODES" : " takes no --codes"));
    if (parser.isSet(name) && !shape->name_)
        return parser.usageError(action + " takes no --name");
    if (parser.isSet(passwordStdin) != shape->password)
        return parser.usageError(action + (shape->password ? " needs --password-stdin" : " takes no --password-stdin"));

    // For list there is no second positional; value(1) then gives an empty string, and the login
    // check is skipped.
    const std::string login = positional.value(1).toStdString();
    std::string userCodes;
    try {
        if (shape->arguments >= 1)
            host::checkLogin(login);
        // The letters come from --codes for add and from the third positional for codes, and both
        // go through the same normalization before they are stored.
        if (shape->codes || action == "codes")
            userCodes = host::normalCodes((shape->codes ? parser.value(codes) : positional.value(2)).toStdString());
    } catch (const host::Failure& failure) {
        return parser.usageError(q(failure.message()));
    }
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);

    const QDir dir(parser.value(work));
    if (!dir.exists())
        return cli::fail("no such folder: " + dir.path());
    const QString path = dir.filePath("tables.db");
    try {
        // Opened to learn where the tables live. On a server the whole action is done inside this
        // block; otherwise the object is destroyed at its end, before UserTable opens its own
        // connection to the file.
        host::Database tables(path, parser.value(database).toStdString());
        if (host::TableStore* server = tables.server())
            return runOnServer(*server, action, login, userCodes, shape->password);
    } catch (const host::Failure& failure) {
        return cli::fail(q(failure.message()));
    }
    if (!QFileInfo(path).isFile())
        return cli::fail("no tables.db in " + dir.path());

    QTextStream out(stdout);
    try {
        UserTable table(path);
        if (action == "list") {
            // No USERS table means no users yet: nothing is printed, the status is 0 and the
            // database stays unchanged.
            if (!table.hasTable())
                return 0;
            // "Name" may be NULL in the table, and coalesce gives an empty column for it.
            const Statement rows = table.prepare("SELECT \"Login\", \"Codes\", coalesce(\"Name\", '') FROM \"USERS\" ORDER BY \"Login\"");
            int rc;
            while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
                const auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), i))); };
                out << text(0) << "\t" << text(1) << "\t" << text(2) << "\n";
            }
            // The loop also ends on an error, and without this check a list cut short would pass
            // for a complete one.
            if (rc != SQLITE_DONE)
                table.fail();
            return 0;
        }
        // The hash first: its cost is outside the transaction.
        const std::string hash = shape->password ? hashFromStdin() : std::string();
        // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here
        // and not halfway through the change.
        table.exec("BEGIN IMMEDIATE");
        try {
            // Creating the table is part of the transaction. A remove on a database without USERS
            // creates it, deletes no row, is refused, and the rollback takes the new table away
            // again.
            table.ensureTable();
            if (action == "add") {
                // DO NOTHING turns a login that exists into a change count of 0, so it ends as a
                // refusal with status 1 and not as a constraint error with status 2. The existing
                // row keeps its name, codes and password.
                const Statement insert = table.prepare("INSERT INTO \"USERS\" (\"Login\", \"Name\", \"Codes\", \"Password hash\") "
                                                       "VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING");
                bindText(insert, 1, login);
                bindText(insert, 2, parser.value(name).toStdString());
                bindText(insert, 3, userCodes);
                bindText(insert, 4, hash);
                if (table.change(insert) == 0)
                    throw Refused("there is a user " + login + " already");
            } else if (action == "remove") {
                const Statement remove = table.prepare("DELETE FROM \"USERS\" WHERE \"Login\" = ?1");
                bindText(remove, 1, login);
                if (table.change(remove) == 0)
                    throw Refused("no user " + login);
            } else {
                // Only passwd and codes get here. Both statements take the login as ?1 and the new
                // value as ?2, so the binding below serves either.
                const bool passwd = action == "passwd";
                const Statement update = table.prepare(passwd ? "UPDATE \"USERS\" SET \"Password hash\" = ?2 WHERE \"Login\" = ?1"
                                                              : "UPDATE \"USERS\" SET \"Codes\" = ?2 WHERE \"Login\" = ?1");
                bindText(update, 1, login);
                bindText(update, 2, passwd ? hash : userCodes);
                if (table.change(update) == 0)
                    throw Refused("no user " + login);
            }
            // Counted inside the transaction, so the number includes this change and no other
            // writer can come between. The success line waits until COMMIT has gone through.
            const int left = table.count();
            table.exec("COMMIT");
            out << (action == "add" ? "added " : action == "remove" ? "removed " : "changed ") << q(login) << "\n";
            if (left == 0)
                out << "no users left: the desktop starts without a sign-in\n";
        } catch (...) {
            // Called directly and its result ignored: exec() could throw here and replace the
            // error that is on its way out.
            sqlite3_exec(table.db(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const Refused& refused) {
        // Refused is itself a std::runtime_error, so this handler has to stand before the one for
        // std::exception, which would make its status 2.
        return cli::fail(refused.what(), 1);
    } catch (const host::Failure& failure) {
        return cli::fail(q(failure.message()));
    } catch (const std::exception& error) {
        return cli::fail("cannot change the users in " + path + ": " + error.what());
    }
    return 0;
}
