#pragma once

#include "host/Failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

namespace host {

// The application's own files in its working folder: form and report files.

// A form or report file is refused above this size before any of it is read.
constexpr qint64 MaxApplicationFileBytes = 4 * 1024 * 1024;

// The file NAME.SUFFIX in the working folder, NAME compared without regard to case;
// empty when there is none. A name with a path in it, or with a NUL, finds nothing:
// windows open only the application's own files.
QString applicationFile(const std::string& workDir, std::string name, const char* suffix);

// The NAMEs of the regular files NAME.SUFFIX in the folder, sorted without regard to
// case. Links to devices, FIFOs and folders are left out.
QStringList applicationFileNames(const QString& workDir, const QString& suffix);

// True for a regular file, or a link to one.
bool isRegularFile(const QString& path);

// What a reader calls its file and the codes of its failures.
struct ApplicationFileKind {
    const char* what; // "Form file"
    ErrorCode unreadable;
    ErrorCode tooLarge;
};

// The whole content of a regular file of at most MaxApplicationFileBytes. Throws a
// Failure (kind.unreadable, kind.tooLarge) otherwise; never reads past the limit,
// even from a file that grows while it is read.
QByteArray readApplicationFile(const QString& path, const ApplicationFileKind& kind);

} // namespace host
