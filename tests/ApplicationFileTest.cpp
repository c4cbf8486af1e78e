// Finding an application's form or report file by name in its folder: any letter case,
// the entries QDir's Files and System give (a FIFO or a broken link is found, to be
// refused when read; a folder or a hidden name is not), and, where names differ in
// case alone, the one QDir lists first.
#include "ApplicationFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace test {
namespace {

TEST(ApplicationFileTest, FindsTheFileAsQDirListsIt)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;    // made as regular files
        std::vector<std::string> folders;  // made as folders
        std::vector<std::string> fifos;
        std::vector<std::pair<std::string, std::string>> links; // name, target
        std::string name;
        std::string found; // the file name returned; empty for none
    };
    const Case cases[] {
        { "the name as written", { "LAUNCHER.form", "OTHER.form" }, {}, {}, {}, "LAUNCHER", "LAUNCHER.form" },
        { "another case", { "Launcher.Form" }, {}, {}, {}, "launcher", "Launcher.Form" },
        { "the suffix given", { "MYFORM.form" }, {}, {}, {}, "myform.FORM", "MYFORM.form" },
        { "none", { "OTHER.form", "LAUNCHER.report" }, {}, {}, {}, "LAUNCHER", "" },
        { "a folder of that name", {}, { "LAUNCHER.form" }, {}, {}, "LAUNCHER", "" },
        { "a link to a folder", {}, { "pages" }, {}, { { "LAUNCHER.form", "pages" } }, "LAUNCHER", "" },
        { "a link to a file", { "real.txt" }, {}, {}, { { "LAUNCHER.form", "real.txt" } }, "LAUNCHER", "LAUNCHER.form" },
        { "a broken link", {}, {}, {}, { { "LAUNCHER.form", "gone" } }, "LAUNCHER", "LAUNCHER.form" },
        { "a FIFO", {}, {}, { "LAUNCHER.form" }, {}, "LAUNCHER", "LAUNCHER.form" },
        { "a hidden name", { ".x.form" }, {}, {}, {}, ".x", "" },
        { "names differing in case", { "launcher.form", "LAUNCHER.form", "Launcher.form" }, {}, {}, {}, "launcher", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const auto at = [&](const std::string& name) { return QFile::encodeName(dir.filePath(QString::fromStdString(name))); };
        for (const std::string& file : c.files) {
            QFile f(dir.filePath(QString::fromStdString(file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        for (const std::string& folder : c.folders)
            ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromStdString(folder)));
        for (const std::string& fifo : c.fifos)
            ASSERT_EQ(::mkfifo(at(fifo).constData(), 0600), 0);
        for (const auto& [name, target] : c.links)
            ASSERT_EQ(::symlink(target.c_str(), at(name).constData()), 0);
        const QString found = host::applicationFile(dir.path().toStdString(), c.name, "form");
        if (std::string(c.what) == "names differing in case") {
            // Whichever QDir's listing gives first, as before.
            const QStringList listed = QDir(dir.path()).entryList({ "*.form" }, QDir::Files | QDir::System);
            ASSERT_FALSE(listed.isEmpty());
            EXPECT_EQ(found, dir.filePath(listed.first()));
        } else {
            EXPECT_EQ(found, c.found.empty() ? QString() : dir.filePath(QString::fromStdString(c.found)));
        }
    }
}

} // namespace
} // namespace test
