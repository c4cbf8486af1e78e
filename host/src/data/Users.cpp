/*
 * Answers whether an application has users and whether a login and password belong to one of them,
 * from the table USERS in the SQLite file or, with a server store, by connecting as that login and
 * reading its code roles. On the file path a row's hash is read first and then compared by the
 * password module; a login without a row is compared against a decoy hash instead. Failures of the
 * store become UsersUnreadable, except those that any() takes as an answer and a refused login in
 * verify(). The remaining functions check and normalise what the user commands store, and append
 * refused attempts to a log in the state folder.
 */
#include "Users.h"

#include "Database.h"
#include "Modules.h"
#include "Passwords.h"
#include "TableStore.h"
#include "UserCodes.h"
#include "Wipe.h"
#include "host/Failure.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <memory>

namespace host {

namespace {

// Both password functions end here when the module reports CannotStart. As it never returns, the
// case in hashPassword that calls it needs no break.
[[noreturn]] void cannotStart()
{
    throw Failure(ErrorCode::ConversionFailed, "The password library cannot start.");
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// sqlite3_errmsg describes the latest call on the connection, so this has to run before anything
// else uses db.
[[noreturn]] void unreadable(sqlite3* db)
{
    throw Failure(ErrorCode::UsersUnreadable,
                  std::string("The users of this application cannot be read: ") + sqlite3_errmsg(db));
}

// The statement, or nullptr when the database has no table USERS.
Statement prepare(sqlite3* db, const char* sql)
{
    // Stays null when preparing fails, and finalizing a null statement does nothing.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        // SQLite reports a missing table with the same general error code as a syntax error, so
        // only the message tells them apart. A missing column, for example, still counts as
        // unreadable.
        if (std::string(sqlite3_errmsg(db)).starts_with("no such table"))
            return nullptr;
        unreadable(db);
    }
    return Statement(statement);
}

// An SQL NULL comes back as an empty string. The text is fetched before its byte count, because
// fetching may convert the value and so change the count.
std::string column(sqlite3_stmt* statement, int i)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(statement, i))) : std::string();
}

// Keeps a log entry on one line with its tabs as separators: "a\tb\n" becomes "a b ". The cast
// keeps UTF-8 bytes of 0x80 and above from comparing as negative and being blanked.
std::string oneLine(const std::string& text)
{
    std::string line = text;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return line;
}

} // namespace

void checkLogin(const std::string& login)
{
    if (login.empty() || login.size() > 63)
        throw Failure(ErrorCode::ConversionFailed, "A login has 1 to 63 characters.");
    // The ranges are spelled out so that the locale plays no part. "b.ob" passes, ".bob" fails at
    // i == 0, and a byte of a non-ASCII letter fails anywhere.
    for (std::size_t i = 0; i < login.size(); ++i) {
        const char c = login[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && (i == 0 || (c != '.' && c != '_' && c != '-')))
            throw Failure(ErrorCode::ConversionFailed,
                          "A login holds letters, digits, '.', '_' and '-', and starts with a letter or a digit.");
    }
}

// "baB" gives "BA": each letter is raised first, so the search for a duplicate sees one case. No
// codes at all is valid and gives an empty string.
std::string normalCodes(const std::string& codes)
{
    std::string normal;
    for (char c : codes) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            throw Failure(ErrorCode::ConversionFailed, "Security codes are the letters A to Z.");
        if (normal.find(c) == std::string::npos)
            normal += c;
    }
    return normal;
}

std::string hashPassword(const std::string& password)
{
    if (password.empty())
        throw Failure(ErrorCode::ConversionFailed, "The password is empty.");
    const auto make = reinterpret_cast<passwords::Hash>(moduleEntry(Module::Passwords, passwords::kHashEntry));
    char hash[passwords::kHashCapacity] = {};
    // The module reports a status instead of throwing; it is turned into a Failure here, with
    // every status other than Done and CannotStart read as lack of memory.
    switch (make(password.data(), password.size(), hash)) {
    case passwords::Done:
        break;
    case passwords::CannotStart:
        cannotStart();
    default:
        throw Failure(ErrorCode::ConversionFailed, "The password's hash cannot be made: not enough memory.");
    }
    // Ends the string inside the buffer whatever the module wrote, as the return value is built by
    // looking for the terminator.
    hash[sizeof hash - 1] = '\0';
    return hash;
}

bool passwordMatches(const std::string& hash, const std::string& password)
{
    const auto verify = reinterpret_cast<passwords::Verify>(moduleEntry(Module::Passwords, passwords::kVerifyEntry));
    const passwords::Status status = verify(hash.c_str(), password.data(), password.size());
    if (status == passwords::CannotStart)
        cannotStart();
    // A status other than Done, a malformed hash included, reads as a password that does not
    // match.
    return status == passwords::Done;
}

Users::Users(Database& database)
    : m_database(database)
{
}

Users::~Users() = default;

bool Users::any()
{
    sqlite3* db = nullptr;
    try {
        if (m_database.server()) {
            try {
                // A login that the server lets in but that belongs to no code role gives false
                // here, although verify() would accept it as a user without codes.
                return serverLogin().has_value();
            } catch (const Failure& failure) {
                // The server wants a password that libpq does not have: sign in.
                if (failure.code() == ErrorCode::LoginRefused)
                    return true;
                if (failure.code() == ErrorCode::ServerUnavailable)
                    return false;
                throw Failure(ErrorCode::UsersUnreadable, "The users of this application cannot be read: " + failure.message());
            }
        }
        db = m_database.handle();
    } catch (const Failure& failure) {
        // A folder without a database, or with a file that no program could read as
        // one, has no users to keep; anything passing (a lock) might hide them.
        switch (failure.code()) {
        case ErrorCode::DatabaseMissing:
        case ErrorCode::NotADatabase:
        case ErrorCode::DatabaseNotAFile:
        case ErrorCode::DatabaseUnreadable:
            return false;
        default:
            throw Failure(ErrorCode::UsersUnreadable, "The users of this application cannot be read: " + failure.message());
        }
    }
    const Statement statement = prepare(db, "SELECT 1 FROM \"USERS\" LIMIT 1");
    if (!statement)
        return false;
    const int rc = sqlite3_step(statement.get());
    // An error while stepping, such as a lock, must not pass for an empty table, which would tell
    // the caller that there are no users.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        unreadable(db);
    return rc == SQLITE_ROW;
}

std::optional<User> Users::verify(const std::string& login, const std::string& password)
{
    if (TableStore* server = m_database.server()) {
        // The server checks the password: a login role it lets in is a user, with the
        // codes of the code roles it belongs to (none, maybe).
        try {
            // A malformed login is refused before setLogin, so the store keeps the login it had.
            checkLogin(login);
        } catch (const Failure&) {
            return std::nullopt;
        }
        // Has to come before serverLogin(), whose query makes the server judge these credentials.
        server->setLogin(login, password);
        try {
            if (std::optional<User> user = serverLogin())
                return user;
            // Let in, but in no code role: still a user, with empty codes and the login as it was
            // typed.
            return User { login, {}, {} };
        } catch (const Failure& failure) {
            if (failure.code() == ErrorCode::LoginRefused)
                return std::nullopt;
            throw Failure(ErrorCode::UsersUnreadable, "The users of this application cannot be read: " + failure.message());
        }
    }
    std::optional<User> user;
    std::string hash;
    {
        // The user commands may have changed the users since the file was opened.
        if (m_database.outdated())
            m_database.reopen();
        sqlite3* db = m_database.handle();
        // Without a table USERS the statement is null and user stays empty, so the attempt goes
        // the way of an unknown login.
        if (const Statement statement = prepare(
                db, "SELECT \"Login\", \"Name\", \"Codes\", \"Password hash\" FROM \"USERS\" WHERE \"Login\" = ?1 COLLATE NOCASE")) {
            sqlite3_bind_text(statement.get(), 1, login.data(), int(login.size()), SQLITE_TRANSIENT);
            const int rc = sqlite3_step(statement.get());
            if (rc == SQLITE_ROW) {
                // Takes the login as the table spells it: typing BOB for a stored Bob gives the
                // user Bob.
                user = User { column(statement.get(), 0), column(statement.get(), 1), {} };
                try {
                    user->codes = normalCodes(column(statement.get(), 2));
                } catch (const Failure&) {
                    throw Failure(ErrorCode::UsersUnreadable, "The user " + user->login + " has codes that are no letters.");
                }
                // Copied out so that the statement is finalized, and its read of the database
                // over, before the slow comparison of the password starts.
                hash = column(statement.get(), 3);
            } else if (rc != SQLITE_DONE) {
                unreadable(db);
            }
        }
    }
    if (!user) {
        // Made at the first unknown login and kept for the life of this object; later unknown
        // logins reuse it.
        if (m_decoyHash.empty()) {
            // A password nobody knows, from the system's source of random bytes.
            quint32 random[4];
            QRandomGenerator::system()->fillRange(random);
            std::string hex;
            hex.reserve(sizeof random * 2); // one buffer, wiped below: no copy left behind by a growth
            // Each 32-bit word gives eight digits, highest first, so 0x0000001f becomes "0000001f"
            // and the four words make 32 digits.
            for (quint32 word : random)
                for (int shift = 28; shift >= 0; shift -= 4)
                    hex += "0123456789abcdef"[(word >> shift) & 0xf];
            wipe(random, sizeof random);
            m_decoyHash = hashPassword(hex);
            wipe(hex);
        }
        // The result is dropped on purpose: the call is made for the work it costs, and an unknown
        // login is refused whatever it says.
        passwordMatches(m_decoyHash, password);
        return std::nullopt;
    }
    if (!passwordMatches(hash, password))
        return std::nullopt;
    return user;
}

std::optional<User> Users::serverLogin()
{
    TableStore* server = m_database.server();
    if (!server)
        return std::nullopt;
    const TableStore::Rows found = server->query(kUserCodesSql, {}, "Reading the user's codes");
    // The query aggregates without grouping, so it gives one row even when no role matches, with
    // NULL for the letters. A member of menudesk_code_a and menudesk_code_c gets "AC".
    if (found.size() != 1 || !found[0][0] || !found[0][1])
        return std::nullopt;
    return User { *found[0][0], {}, *found[0][1] };
}

QString stateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored like an unset one, as the folder would otherwise depend
    // on the current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + "/.local/state";
    return base + "/menudesk";
}

bool appendRefusal(const std::string& login, const std::string& item)
{
    const QString folder = stateFolder();
    if (!QDir().mkpath(folder))
        return false;
    // Set on every call, so a folder that already existed with wider permissions is narrowed to
    // its owner too.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile log(folder + "/refusals.log");
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // An empty login is written as "-" so that its field is never blank.
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + '\t'
        + QByteArray::fromStdString(oneLine(login.empty() ? std::string("-") : login)) + '\t'
        + QByteArray::fromStdString(oneLine(item)) + '\n';
    // write() may only fill the buffer, so a full disk can first show in flush(); both must
    // succeed.
    return log.write(line) == line.size() && log.flush();
}

} // namespace host
