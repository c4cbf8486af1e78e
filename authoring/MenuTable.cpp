#include "MenuTable.h"

#include "Database.h"
#include "MenuRules.h"
#include "ServerSetup.h"
#include "host/Text.h"
#include "TableStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every row of the table as it is stored, not as a cursor reads it: blanks (NULL)
// apart from empty texts, trailing blanks kept, so that what export writes imports
// as the same table.
struct StoredTable {
    std::vector<std::string> fields, types;
    std::vector<std::vector<MenuText::Value>> rows;
};

// A field as SQLite stores it: NULL apart from an empty text, numbers in their
// shortest form.
MenuText::Value storedValue(sqlite3_stmt* select, int c)
{
    switch (sqlite3_column_type(select, c)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(select, c));
    case SQLITE_FLOAT: return host::numberText(sqlite3_column_double(select, c));
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
        return std::string(text ? text : "", std::size_t(sqlite3_column_bytes(select, c)));
    }
    }
}

// Every row of table name into stored (whose fields are read already), each field as
// SQLite stores it; false, with SQLite's message on db, when the read fails.
bool readSqliteRows(sqlite3* db, const std::string& name, StoredTable& stored)
{
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT * FROM " + host::quoteIdentifier(name)).c_str(), -1, &select, nullptr) != SQLITE_OK) {
        sqlite3_finalize(select);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        std::vector<MenuText::Value> values;
        for (int c = 0; c < int(stored.fields.size()); ++c)
            values.push_back(storedValue(select, c));
        stored.rows.push_back(std::move(values));
    }
    sqlite3_finalize(select);
    return rc == SQLITE_DONE;
}

StoredTable readStored(host::Database& tables)
{
    StoredTable stored;
    if (host::TableStore* server = tables.server()) {
        const auto info = std::static_pointer_cast<const host::ServerTableInfo>(server->table("MENU"));
        stored.fields = info->columns;
        const host::TableStore::Rows types = server->query(
            "SELECT pg_catalog.format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_attribute a"
            " WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
            { info->from }, "Reading the fields of \"" + info->name + "\" failed");
        for (const auto& type : types)
            stored.types.push_back(type[0].value_or(std::string()));
        stored.types.resize(stored.fields.size());
        const host::TableStore::Rows rows = server->query("SELECT * FROM " + info->from, {}, "Reading \"" + info->name + "\" failed");
        for (const auto& row : rows) {
            std::vector<MenuText::Value> values;
            for (int c = 0; c < int(stored.fields.size()); ++c) {
                if (!row[std::size_t(c)]) {
                    values.emplace_back();
                    continue;
                }
                std::string value = *row[std::size_t(c)];
                // Floating point numbers in the shortest form, as SQLite's tables give them.
                const std::string& type = stored.types[std::size_t(c)];
                if (type == "double precision" || type == "real") {
                    char* end = nullptr;
                    const double number = std::strtod(value.c_str(), &end);
                    if (end && *end == '\0' && !value.empty())
                        value = host::numberText(number);
                }
                values.emplace_back(std::move(value));
            }
            stored.rows.push_back(std::move(values));
        }
        return stored;
    }
    const auto info = tables.table("MENU");
    stored.fields = info->columns;
    stored.types = info->types;
    if (!readSqliteRows(tables.handle(), info->name, stored))
        tables.sqlFailure("Reading \"" + info->name + "\" failed");
    return stored;
}

MenuText ordered(StoredTable stored)
{
    // The menu table's own fields first, in their fixed order, then any others as
    // the table lists them.
    std::vector<std::size_t> order;
    for (const std::string& name : menu::menuFieldNames())
        for (std::size_t i = 0; i < stored.fields.size(); ++i)
            if (host::equalsIgnoreCase(stored.fields[i], name))
                order.push_back(i);
    for (std::size_t i = 0; i < stored.fields.size(); ++i)
        if (std::find(order.begin(), order.end(), i) == order.end())
            order.push_back(i);
    MenuText table;
    for (std::size_t i : order) {
        table.fields.push_back(stored.fields[i]);
        table.types.push_back(stored.types[i]);
    }
    for (std::vector<MenuText::Value>& values : stored.rows) {
        MenuText::Row row;
        for (std::size_t i : order)
            row.values.push_back(std::move(values[i]));
        table.rows.push_back(std::move(row));
    }
    // Key order, whatever order the table keeps: fields 0 and 1 are Parent and Item
    // where the table has them; the rest break ties between rows of a table without key.
    std::sort(table.rows.begin(), table.rows.end(),
              [](const MenuText::Row& a, const MenuText::Row& b) { return a.values < b.values; });
    return table;
}

// The same from a connection of its own, in whatever transaction it has open.
StoredTable readSqliteStored(sqlite3* db)
{
    const auto failed = [db](const std::string& what) {
        return host::Failure(host::ErrorCode::DatabaseError, what + ": " + sqlite3_errmsg(db));
    };
    StoredTable stored;
    std::string name;
    sqlite3_stmt* find = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'MENU' COLLATE NOCASE",
                           -1, &find, nullptr) != SQLITE_OK)
        throw failed("Reading the tables failed");
    const int found = sqlite3_step(find);
    if (found == SQLITE_ROW)
        name = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
    sqlite3_finalize(find);
    if (found != SQLITE_ROW && found != SQLITE_DONE)
        throw failed("Reading the tables failed");
    if (name.empty())
        throw host::Failure(host::ErrorCode::TableNotFound, "There is no table \"MENU\".");
    sqlite3_stmt* columns = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1)", -1, &columns, nullptr);
    sqlite3_bind_text(columns, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    while (columns && sqlite3_step(columns) == SQLITE_ROW) {
        stored.fields.push_back(reinterpret_cast<const char*>(sqlite3_column_text(columns, 0)));
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(columns, 1));
        stored.types.push_back(type ? type : "");
    }
    sqlite3_finalize(columns);
    if (!readSqliteRows(db, name, stored))
        throw failed("Reading \"" + name + "\" failed");
    return stored;
}

// A connection of its own to the folder's database, for writing.
class Connection {
public:
    explicit Connection(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            m_db = nullptr;
            throw host::Failure(host::ErrorCode::DatabaseError, "Cannot open " + path.toStdString() + " to write: " + message);
        }
        // A desktop's read ends between its events: waiting a little lets it finish.
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* db() const { return m_db; }
    void exec(const char* sql, const std::string& what)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw host::Failure(sqlite3_errcode(m_db) == SQLITE_BUSY ? host::ErrorCode::DatabaseLocked
                                                                     : host::ErrorCode::DatabaseError,
                                what + ": " + sqlite3_errmsg(m_db));
    }
    void rollback() { sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

// The server table's rows as one digest, computed by the server in the statement's
// snapshot: equal digests, equal rows.
std::string digestSql(const std::string& from)
{
    return "SELECT md5(coalesce(string_agg(t::text, E'\\n' ORDER BY t::text COLLATE \"C\"), '')) FROM " + from + " t";
}

constexpr const char* kChangedMarker = "menudesk: the table changed after it was read";

std::vector<std::vector<MenuText::Value>> valuesOf(const MenuText& table)
{
    std::vector<std::vector<MenuText::Value>> rows;
    for (const MenuText::Row& row : table.rows)
        rows.push_back(row.values);
    return rows;
}

} // namespace

MenuText readMenuTable(host::Database& tables)
{
    return ordered(readStored(tables));
}

EditedTable readMenuTableToEdit(host::Database& tables)
{
    EditedTable read;
    if (host::TableStore* server = tables.server()) {
        const auto info = std::static_pointer_cast<const host::ServerTableInfo>(server->table("MENU"));
        // The digest before and after the rows: equal, no writer came between.
        for (int attempt = 0;; ++attempt) {
            const host::TableStore::Rows before = server->query(digestSql(info->from), {}, "Reading \"" + info->name + "\" failed");
            read.table = readMenuTable(tables);
            const host::TableStore::Rows after = server->query(digestSql(info->from), {}, "Reading \"" + info->name + "\" failed");
            const auto digestOf = [](const host::TableStore::Rows& rows) {
                return rows.empty() || rows[0].empty() ? std::string() : rows[0][0].value_or(std::string());
            };
            read.digest = digestOf(after);
            if (read.digest == digestOf(before))
                break;
            if (attempt == 5)
                throw host::Failure(host::ErrorCode::DatabaseError, "\"" + info->name + "\" keeps changing while it is read");
        }
        return read;
    }
    Connection connection(tables.path());
    connection.exec("BEGIN", "Reading the table failed");
    try {
        read.table = ordered(readSqliteStored(connection.db()));
    } catch (...) {
        connection.rollback();
        throw;
    }
    connection.exec("COMMIT", "Reading the table failed");
    return read;
}

SaveOutcome saveMenuTable(host::Database& tables, const EditedTable& read, const MenuText& table, bool overwrite)
{
    if (host::TableStore* server = tables.server()) {
        const auto info = std::static_pointer_cast<const host::ServerTableInfo>(server->table("MENU"));
        const auto hex = [](const std::string& text) {
            return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        };
        if (info->from.find_first_of("$'") != std::string::npos || info->name.find('\'') != std::string::npos || !hex(read.digest))
            throw host::Failure(host::ErrorCode::DatabaseError, "The table " + info->from + " cannot be saved from the designer");
        // Only the table's owner (or a member of the owning role) saves it, whatever
        // rights others were granted on its rows; and, unless told to overwrite, only
        // while it holds the rows the designer read.
        std::string guard = "DO $menudesk$ BEGIN\n IF NOT pg_catalog.pg_has_role(current_user, (SELECT relowner FROM"
                            " pg_catalog.pg_class WHERE oid = '" + info->from + "'::regclass), 'MEMBER') THEN\n"
                            "  RAISE EXCEPTION 'must be owner of table " + info->name + "' USING ERRCODE = '42501';\n"
                            " END IF;\n";
        if (!overwrite)
            guard += " IF (" + digestSql(info->from) + ") <> '" + read.digest + "' THEN\n  RAISE EXCEPTION '"
                + kChangedMarker + "';\n END IF;\n";
        guard += "END $menudesk$;\n";
        try {
            writeServerMenuTable(*server, table, guard);
        } catch (const host::Failure& failure) {
            if (failure.message().find(kChangedMarker) != std::string::npos)
                return SaveOutcome::Changed;
            throw;
        }
        return SaveOutcome::Saved;
    }
    Connection connection(tables.path());
    // The write lock first: no other writer can come between the comparison and the
    // write.
    connection.exec("BEGIN IMMEDIATE", "Saving the table failed");
    try {
        if (!overwrite) {
            const MenuText now = ordered(readSqliteStored(connection.db()));
            if (now.fields != read.table.fields || valuesOf(now) != valuesOf(read.table)) {
                connection.rollback();
                return SaveOutcome::Changed;
            }
        }
        writeMenuTable(connection.db(), table);
    } catch (const host::Failure&) {
        connection.rollback();
        throw;
    } catch (const std::exception& error) {
        connection.rollback();
        throw host::Failure(host::ErrorCode::DatabaseError, std::string("Saving the table failed: ") + error.what());
    }
    connection.exec("COMMIT", "Saving the table failed");
    return SaveOutcome::Saved;
}

namespace {

// The file that tables.db names: where a link (or a chain of them) ends, so that a
// database shared through a link stays shared. nullopt, with why, when it cannot be
// followed.
std::optional<std::filesystem::path> databaseFile(std::filesystem::path path, std::string& why)
{
    namespace fs = std::filesystem;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(path, error);
        if (error && status.type() != fs::file_type::not_found) {
            why = "cannot look at " + path.string() + ": " + error.message();
            return std::nullopt;
        }
        if (status.type() != fs::file_type::symlink)
            return path;
        const fs::path to = fs::read_symlink(path, error);
        if (error) {
            why = "cannot read the link " + path.string() + ": " + error.message();
            return std::nullopt;
        }
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    why = "the links from tables.db do not end";
    return std::nullopt;
}

// An import's hold on the folder it writes: one import at a time, and any other
// fails at once instead of waiting. The lock is on the folder itself, so that nothing
// is left behind in it.
class FolderLock {
public:
    FolderLock(const std::filesystem::path& folder, std::string& why)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0) {
            why = "cannot open the folder " + folder.string() + ": " + std::strerror(errno);
        } else if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            why = errno == EWOULDBLOCK ? "another import into " + folder.string() + " is running"
                                       : "cannot lock the folder " + folder.string() + ": " + std::strerror(errno);
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return m_fd >= 0; }
    // The rename made lasting.
    void sync() { ::fsync(m_fd); }

private:
    int m_fd;
};

// A new file of a name no other program has, beside the target, with the target's
// permissions; removed unless it was renamed over the target.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& target, std::string& why)
    {
        std::string name = target.string() + ".new-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            why = std::strerror(errno);
            return;
        }
        struct stat old {};
        const mode_t umask = ::umask(0);
        ::umask(umask);
        ::fchmod(fd, ::stat(target.c_str(), &old) == 0 ? old.st_mode & 07777 : 0666 & ~umask);
        ::close(fd);
        m_path = name;
    }
    ~TemporaryFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    bool made() const { return !m_path.empty(); }
    QString path() const { return QFile::decodeName(m_path.c_str()); }
    bool renameOver(const std::filesystem::path& target)
    {
        if (std::rename(m_path.c_str(), target.c_str()) != 0)
            return false;
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
};

// The old database copied whole (its other tables kept) with the new table "MENU",
// at path, an empty file. Throws std::runtime_error.
void writeDatabase(const QString& old, const QString& path, const MenuText& text)
{
    if (QFileInfo(old).isFile()) {
        sqlite3* source = nullptr;
        if (sqlite3_open_v2(old.toUtf8().constData(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(source);
            sqlite3_close(source);
            throw std::runtime_error(message);
        }
        sqlite3_stmt* vacuum = nullptr;
        sqlite3_prepare_v2(source, "VACUUM INTO ?1", -1, &vacuum, nullptr);
        const QByteArray target = path.toUtf8();
        sqlite3_bind_text(vacuum, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
        const int rc = vacuum ? sqlite3_step(vacuum) : SQLITE_ERROR;
        const std::string message = sqlite3_errmsg(source);
        sqlite3_finalize(vacuum);
        sqlite3_close(source);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(old.toStdString() + ": " + message);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    try {
        writeMenuTable(db, text);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    if (sqlite3_close(db) != SQLITE_OK)
        throw std::runtime_error("cannot close " + path.toStdString());
}

} // namespace

QString writeFolderMenuTable(const QString& folder, const MenuText& text)
{
    std::string failure;
    const std::optional<std::filesystem::path> target =
        databaseFile(QFile::encodeName(QDir(folder).filePath("tables.db")).toStdString(), failure);
    if (!target)
        throw std::runtime_error(failure);
    const QString current = QFile::decodeName(target->c_str());
    const std::filesystem::path targetFolder = target->parent_path().empty() ? std::filesystem::path(".") : target->parent_path();
    FolderLock lock(targetFolder, failure);
    if (!lock.held())
        throw std::runtime_error(failure + ": nothing imported");
    const QString backup = current + ".bak";
    TemporaryFile fresh(*target, failure);
    if (!fresh.made())
        throw std::runtime_error("cannot write beside " + current.toStdString() + ": " + failure);
    try {
        writeDatabase(current, fresh.path(), text);
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot write " + fresh.path().toStdString() + ": " + error.what());
    }
    if (QFileInfo(current).isFile()) {
        // The old database stays where it is until the rename replaces it, and keeps
        // a second name as the backup.
        std::error_code error;
        const std::filesystem::path from = *target;
        const std::filesystem::path to = QFile::encodeName(backup).toStdString();
        std::filesystem::remove(to, error);
        std::filesystem::create_hard_link(from, to, error);
        if (error)
            std::filesystem::copy_file(from, to, error);
        if (error)
            throw std::runtime_error("cannot keep " + current.toStdString() + " as " + backup.toStdString());
    }
    if (!fresh.renameOver(*target))
        throw std::runtime_error("cannot move " + fresh.path().toStdString() + " to " + current.toStdString() + ": "
                                 + std::strerror(errno));
    lock.sync();
    return current;
}
