// Random form and report files through their readers and, when they read, the
// windows made from them; and paths that are no files at all.
//
// An input whose first line is one of these words makes F.form and F.report that:
//   @zero @random   links to /dev/zero, /dev/urandom     @fifo    FIFOs
//   @folder         folders                              @huge N  regular files N bytes
//                                                                  long, read as sparse
// Any other input is the content of both files.
#include "FuzzSupport.h"

#include "ApplicationFile.h"
#include "FormFile.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "ReportWindow.h"
#include "host/Failure.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

void clear(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void make(const std::string& path, const std::string& input)
{
    clear(path);
    const std::string line = input.substr(0, input.find('\n'));
    std::error_code ignored;
    if (line == "@zero") {
        std::filesystem::create_symlink("/dev/zero", path, ignored);
    } else if (line == "@random") {
        std::filesystem::create_symlink("/dev/urandom", path, ignored);
    } else if (line == "@fifo") {
        mkfifo(path.c_str(), 0600);
    } else if (line == "@folder") {
        std::filesystem::create_directory(path, ignored);
    } else if (line.rfind("@huge ", 0) == 0) {
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::WriteOnly);
        // At most twice the limit, so that a run never fills the disk.
        const qint64 size = std::min<qint64>(std::atoll(line.c_str() + 6), 2 * host::MaxApplicationFileBytes);
        file.resize(std::max<qint64>(size, 0));
    } else {
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::WriteOnly);
        file.write(input.data(), qint64(input.size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::start(argc, argv);
    // The table a report lists: the sample's own shape, a few rows.
    sqlite3* db = nullptr;
    sqlite3_open(fuzz::file("tables.db").c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE MENU (Parent TEXT, Item TEXT, \"Menu tag\" REAL, PRIMARY KEY (Parent, Item));"
                 "INSERT INTO MENU VALUES ('&File', 'Open', 1), ('&File', 'Close', 2), ('Main', '&File', NULL);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string form = fuzz::file("F.form"), report = fuzz::file("F.report");
    make(form, input);
    make(report, input);
    try {
        host::readFormDesign(QString::fromStdString(form));
    } catch (const host::Failure&) {
    }
    try {
        host::readReportDesign(QString::fromStdString(report));
    } catch (const host::Failure&) {
    }
    {
        // The windows, as the desktop's File menu opens them.
        fuzz::FuzzHost fh;
        fh.host->d().openFormFromDesktop("F");
        fuzz::settle();
        fh.host->d().openReportFromDesktop("F");
        fuzz::settle();
    }
    clear(form);
    clear(report);
    return 0;
}
