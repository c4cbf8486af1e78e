/*
 * Turns a database URL or a JSON settings file into a ServerAddress, and an address back into text
 * for messages. Both parsers start from a default address and fill in only what the input names,
 * so a part left out stays empty or at its default. They share the checks for the change mode and
 * the poll interval, and whatever they refuse leaves as one kind of Failure, thrown through a
 * single helper. No connection is made here.
 */
#include "ServerAddress.h"

#include "host/Failure.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Gives an empty string for an unset variable as well as for one set to nothing, so callers treat
// both alike.
std::string environment(const char* name)
{
    const QByteArray value = qgetenv(name);
    return value.toStdString();
}

[[noreturn]] void invalid(const std::string& message)
{
    throw Failure(ErrorCode::DatabaseSettingsInvalid, message);
}

// Port 0 is refused too: 1 and 65535 are the outermost values that pass.
bool validPort(const std::string& port)
{
    bool ok = false;
    const int value = QString::fromStdString(port).toInt(&ok);
    return ok && value > 0 && value < 65536;
}

} // namespace

std::string ServerAddress::describe() const
{
    const auto pick = [](const std::string& given, const char* variable, const std::string& fallback) {
        if (!given.empty())
            return given;
        const std::string set = environment(variable);
        return set.empty() ? fallback : set;
    };
    const std::string who = pick(user, "PGUSER", environment("USER"));
    std::string where = pick(host, "PGHOST", "localhost");
    // Without a name from the address or PGDATABASE, the database is taken to be called like the
    // user, which is libpq's own default.
    const std::string db = pick(dbname, "PGDATABASE", who);
    return "postgresql://" + (who.empty() ? std::string() : who + "@") + where + ":" + pick(port, "PGPORT", "5432") + "/" + db;
}

namespace {

// Matches the exact lower-case words; on false, changes keeps its value.
bool changesFrom(const QString& text, ServerAddress::Changes& changes)
{
    if (text == "auto")
        changes = ServerAddress::Changes::Auto;
    else if (text == "listen")
        changes = ServerAddress::Changes::Listen;
    else if (text == "poll")
        changes = ServerAddress::Changes::Poll;
    else
        return false;
    return true;
}

bool pollFrom(double seconds, int& ms)
{
    // Put as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(seconds >= 0.1 && seconds <= 3600))
        return false;
    // Whole milliseconds: 0.25 seconds becomes 250. The upper limit gives 3600000, well within an
    // int.
    ms = int(seconds * 1000);
    return true;
}

} // namespace

ServerAddress serverAddressFromUrl(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // Does not return, since invalid() throws; the checks below rely on that and carry on without
    // a return of their own. The URL is shown with its password removed, as the message may end up
    // on a screen or in a log.
    const auto refuse = [&](const std::string& why) {
        invalid("Not a PostgreSQL database URL: " + url.toDisplayString(QUrl::RemovePassword).toStdString() + " (" + why + ").");
    };
    if (!url.isValid() || (url.scheme() != "postgresql" && url.scheme() != "postgres"))
        refuse("expected postgresql://user@host:port/dbname");
    if (!url.password().isEmpty())
        refuse("a password does not belong in the URL; use PGPASSWORD or ~/.pgpass");
    ServerAddress address;
    address.user = url.userName().toStdString();
    address.host = url.host().toStdString();
    if (url.port() != -1)
        address.port = std::to_string(url.port());
    // The path "/shop" names the database shop; an empty path or "/" leaves dbname empty.
    QString path = url.path();
    if (path.startsWith('/'))
        path.remove(0, 1);
    if (path.contains('/'))
        refuse("the path names one database");
    address.dbname = path.toStdString();
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        // Replaces a host from the authority part, where a socket folder could not stand because
        // of its slashes.
        if (key == "host")
            address.host = value.toStdString();
        else if (key == "changes") {
            if (!changesFrom(value, address.changes))
                refuse("changes takes auto, listen or poll");
        } else if (key == "poll") {
            bool ok = false;
            if (!pollFrom(value.toDouble(&ok), address.pollMs) || !ok)
                refuse("poll takes seconds from 0.1 to 3600");
        } else
            refuse("unknown parameter " + key.toStdString());
    }
    return address;
}

ServerAddress serverAddressFromFile(const QString& path)
{
    const std::string name = path.toStdString();
    // Opened without waiting and looked at before it is read: a FIFO would block the
    // read until some writer came, a device would never end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        invalid(name + " cannot be read: " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        invalid(name + " is not a regular file.");
    }
    QFile file;
    // Once open() succeeds the QFile owns the descriptor and closes it, also when a check below
    // throws. Only on failure must it be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        invalid(name + " cannot be read: " + file.errorString().toStdString());
    }
    QJsonParseError error;
    // At most 65536 bytes are read; an object that runs past that is cut short and refused as
    // invalid JSON.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        invalid(name + " is not a JSON object" + (error.error != QJsonParseError::NoError ? ": " + error.errorString().toStdString() : std::string()) + ".");
    const QJsonObject object = document.object();
    if (object.value("driver").toString() != "postgresql")
        invalid(name + " must say \"driver\": \"postgresql\".");
    // Asked before the loop, which would otherwise report the key merely as unknown.
    if (object.contains("password"))
        invalid(name + " must not hold a password; use PGPASSWORD or ~/.pgpass.");
    static const QSet<QString> known { "driver", "host", "port", "dbname", "user", "changes", "poll_seconds" };
    ServerAddress address;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A misspelt key is refused, as the address would otherwise quietly keep the default for
        // it.
        if (!known.contains(it.key()))
            invalid(name + ": unknown key \"" + it.key().toStdString() + "\".");
        if (it.key() == "driver")
            continue;
        if (it.key() == "changes") {
            if (!it.value().isString() || !changesFrom(it.value().toString(), address.changes))
                invalid(name + ": \"changes\" must be \"auto\", \"listen\" or \"poll\".");
            continue;
        }
        if (it.key() == "poll_seconds") {
            if (!it.value().isDouble() || !pollFrom(it.value().toDouble(), address.pollMs))
                invalid(name + ": \"poll_seconds\" must be a number from 0.1 to 3600.");
            continue;
        }
        // A port may be text or a JSON number: 5432 becomes "5432", while 5432.5 becomes "-1",
        // which the check after the loop refuses.
        std::string value;
        if (it.value().isString())
            value = it.value().toString().toStdString();
        else if (it.key() == "port" && it.value().isDouble())
            value = std::to_string(it.value().toInt(-1));
        else
            invalid(name + ": \"" + it.key().toStdString() + "\" must be text.");
        // JSON can hold an escaped NUL, at which a C string made from the value would end early.
        if (value.find('\0') != std::string::npos)
            invalid(name + ": \"" + it.key().toStdString() + "\" holds a NUL character.");
        if (it.key() == "host")
            address.host = value;
        else if (it.key() == "port")
            address.port = value;
        else if (it.key() == "dbname")
            address.dbname = value;
        else
            address.user = value;
    }
    // An empty port passes, as it means the default.
    if (!address.port.empty() && !validPort(address.port))
        invalid(name + ": \"port\" must be a number from 1 to 65535.");
    return address;
}

} // namespace host
