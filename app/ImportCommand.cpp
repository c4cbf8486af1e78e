// menudesk import FILE [--work DIR]: the menu table made anew from a file of export,
// after check finds no error in it. The new database is written beside the old one
// (beside the file that tables.db links to, when it is a link) under a name of its
// own, and renamed over it in one step; the old one stays as tables.db.bak. One
// import at a time writes a folder.
#include "Commands.h"
#include "CommandLine.h"
#include "HeadlessHost.h"
#include "MenuCheck.h"
#include "Database.h"
#include "ServerSetup.h"
#include "TableStore.h"
#include "TableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

int runImportCommand(const QStringList& arguments)
{
    if (arguments.contains("--server-setup"))
        return runServerSetup(arguments);
    cli::Parser parser("menudesk import", "Makes the table MENU from a file, after check finds no error in it.\n"
                                          "Status 0 when imported, 1 when the file has errors, 2 when it could not run.");
    const QCommandLineOption work = cli::workOption();
    const QCommandLineOption database = cli::databaseOption();
    parser.addOptions({ work, database });
    parser.addPositionalArgument("FILE", "A file written by menudesk export (menu text or CSV).", "FILE");
    if (const auto status = parser.parseArguments(arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return parser.usageError("takes one FILE");
    const QString file = parser.positionalArguments().front();
    const QString folder = parser.value(work);
    if (!QDir(folder).exists()) {
        cli::fail("no such folder: " + folder);
        return 2;
    }
    auto table = TableFile::load(file);
    if (!table)
        return 2;
    if (!table->error.isEmpty()) {
        QTextStream(stdout) << table->error << "\nnothing imported\n";
        return 1;
    }
    {
        auto headless = HeadlessHost::start(folder, table->databasePath());
        if (!headless)
            return 2;
        CheckReport report;
        try {
            report = checkMenuTable(headless->host());
        } catch (const host::Failure& failure) {
            cli::fail(QString::fromStdString(failure.message()));
            return 2;
        }
        if (report.count(Finding::Severity::Error) > 0) {
            printCheckReport(report, file, table->lines(), false);
            QTextStream(stdout) << "nothing imported\n";
            return 1;
        }
    }

    const QDir dir(folder);
    if (const QString invalid = invalidDatabaseUrl(parser.value(database)); !invalid.isEmpty())
        return parser.usageError(invalid);
    try {
        host::Database tables(dir.filePath("tables.db"), parser.value(database).toStdString());
        if (host::TableStore* server = tables.server()) {
            // A full server frees a connection once some desktop lets go of its own.
            waitForServer(*server, kServerWaitSeconds);
            writeServerMenuTable(*server, table->text);
            QTextStream(stdout) << "imported " << table->text.rows.size() << " rows into "
                                << QString::fromStdString(server->describe()) << "\n";
            return 0;
        }
    } catch (const host::Failure& failure) {
        return cli::fail(QString::fromStdString(failure.message()));
    }
    std::string failure;
    const std::optional<std::filesystem::path> target = databaseFile(QFile::encodeName(dir.filePath("tables.db")).toStdString(), failure);
    if (!target)
        return cli::fail(QString::fromStdString(failure));
    const QString current = QFile::decodeName(target->c_str());
    const std::filesystem::path targetFolder = target->parent_path().empty() ? std::filesystem::path(".") : target->parent_path();
    FolderLock lock(targetFolder, failure);
    if (!lock.held()) {
        cli::fail(QString::fromStdString(failure) + ": nothing imported");
        return 2;
    }
    const QString backup = current + ".bak";
    TemporaryFile fresh(*target, failure);
    if (!fresh.made())
        return cli::fail("cannot write beside " + current + ": " + QString::fromStdString(failure));
    try {
        writeDatabase(current, fresh.path(), table->text);
    } catch (const std::exception& error) {
        cli::fail("cannot write " + fresh.path() + ": " + QString::fromStdString(error.what()));
        return 2;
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
        if (error) {
            cli::fail("cannot keep " + current + " as " + backup);
            return 2;
        }
    }
    if (!fresh.renameOver(*target)) {
        cli::fail("cannot move " + fresh.path() + " to " + current + ": " + QString::fromLocal8Bit(std::strerror(errno)));
        return 2;
    }
    lock.sync();
    QTextStream(stdout) << "imported " << table->text.rows.size() << " rows into " << current << "\n";
    return 0;
}
