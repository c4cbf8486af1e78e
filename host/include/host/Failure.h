#pragma once

#include <exception>
#include <string>

namespace host {

// The host's error codes, as errorCode() reports them and a Failure carries them.
enum class ErrorCode : int {
    None = 0,

    // Tables
    DatabaseMissing = 101,   // the working folder has no tables.db
    NotADatabase = 102,      // tables.db exists but is no SQLite database
    TableNotFound = 103,
    FieldNotFound = 104,
    IndexNotFound = 105,
    CursorNotAssigned = 106, // the cursor is not open on a table
    NoCurrentRecord = 107,   // read or copy past the end, or before any move
    DatabaseError = 108,     // the database refused a statement
    DatabaseLocked = 109,    // another program held a lock on tables.db for longer than 200 ms
    DatabaseNotAFile = 110,  // tables.db is a folder, FIFO, device or socket
    DatabaseUnreadable = 111, // tables.db exists but this user may not read it
    DatabaseWalPending = 112, // a write-ahead-log database whose tables.db-wal holds changes without its -shm
    ServerUnavailable = 113, // the database server cannot be reached, or the connection broke
    DatabaseSettingsInvalid = 114, // database.json or the database URL is not usable
    RecordNotPosted = 115,   // a move or close of a cursor whose record has changes not posted
    RecordRefused = 116,     // the table refused the record: NOT NULL, UNIQUE, CHECK, a key, a wrong type
    RecordChanged = 117,     // another cursor, desktop or program changed or deleted the record since it was read
    TableReadOnly = 118,     // the menu table or the users table, which the desktop, forms and scripts never write

    // Forms and reports
    FormFileNotFound = 201,
    FormFileUnreadable = 202,
    FormFileMalformed = 203,
    FormCodeNotRegistered = 204,
    WindowNotFound = 205,    // no open window of that title, or the handle's window has closed
    FormFileTooLarge = 206,  // larger than 4 MiB
    FormTooManyObjects = 207, // more than 2,000 objects, or boxes nested more than 16 deep
    FormOpensTooDeep = 208,  // opened from open handlers more than 16 deep, or more than 100 from one open
    ReportFileNotFound = 211,
    ReportFileUnreadable = 212,
    ReportFileMalformed = 213,
    ReportFileTooLarge = 214, // larger than 4 MiB

    // Libraries
    LibraryNotRegistered = 301,
    MethodNotFound = 302,
    MethodSignatureMismatch = 303,
    LibraryNotOpen = 304,

    // Scripts (NAME.js in the application's folder)
    ScriptLoadFailed = 311,  // a syntax error, or a failure while the file's top level ran
    ScriptFailed = 312,      // a script method threw, or ran past the time limit

    // Values and constants
    UnknownConstant = 401,
    ConversionFailed = 402,
    ObjectNotFound = 403,    // a form has no object of that name

    // Identity
    NotSignedIn = 501,       // the application has users and nobody has signed in
    UsersUnreadable = 503,   // the application's users cannot be read
    LoginRefused = 504,      // the server wants a password, or refused the one given
    // The host's modules (the PostgreSQL store, the script engine)
    ModuleMissing = 601,     // not installed, or a library it needs is missing
};

// A raised host failure: what `try ... onFail` catches. The host records the same
// code and message as its errorCode()/errorMessage() before it throws.
class Failure : public std::exception {
public:
    Failure(ErrorCode code, std::string message)
        : m_code(code), m_message(std::move(message)) { }

    ErrorCode code() const noexcept { return m_code; }
    const std::string& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    ErrorCode m_code;
    std::string m_message;
};

} // namespace host
