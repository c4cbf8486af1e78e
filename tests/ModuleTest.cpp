// The host's modules as the executable meets them: a start on tables.db maps neither
// libpq, Qt Qml nor libsodium, the script module maps when the first script loads and
// the password module with the first password, and an executable without its modules
// says which one to install instead of crashing.
#include "TestSupport.h"

#include "Desktop.h"
#include "HostPrivate.h"

#include <QApplication>
#include <QDir>
#include <QToolBar>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <set>

namespace test {
namespace {

const QString kSample = QString(MENUDESK_APPLICATIONS) + "/sample";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::set<std::string> libraries; // the file names of the shared libraries it started
};

// Runs an executable offscreen; with traced, the dynamic linker lists the libraries
// it initialises (LD_DEBUG=libs), which is what the process mapped and ran.
Outcome run(const QString& binary, const QStringList& arguments, const QString& traceDir = {},
            const QByteArray& input = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    if (!traceDir.isEmpty()) {
        environment.insert("LD_DEBUG", "libs");
        environment.insert("LD_DEBUG_OUTPUT", traceDir + "/ld");
    }
    process.setProcessEnvironment(environment);
    process.start(binary, arguments);
    process.write(input);
    process.closeWriteChannel();
    Outcome result;
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "did not finish: " << arguments.join(' ').toStdString();
        return result;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "crashed: " << arguments.join(' ').toStdString();
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    if (!traceDir.isEmpty()) {
        for (const QString& name : QDir(traceDir).entryList({ "ld.*" }, QDir::Files)) {
            QFile file(traceDir + "/" + name);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            for (const QByteArray& line : file.readAll().split('\n'))
                if (const int at = line.indexOf("calling init: "); at >= 0)
                    result.libraries.insert(QFileInfo(QString::fromLocal8Bit(line.mid(at + 14).trimmed())).fileName().toStdString());
        }
    }
    return result;
}

bool maps(const Outcome& run, const std::string& prefix)
{
    for (const std::string& library : run.libraries)
        if (library.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(ModuleTest, AStartOnTablesDbMapsNeitherLibpqNorQmlNorLibsodium)
{
    QTemporaryDir dir;
    const Outcome plain = run(MENUDESK_BINARY, { "--work", kSample, "--screenshot", dir.path() + "/shot.png" }, dir.path());
    EXPECT_EQ(plain.status, 0) << plain.err;
    ASSERT_TRUE(maps(plain, "libQt6Widgets")) << "the trace lists no libraries";
    // Nor Qt SQL: tables.db is read through SQLite itself.
    for (const char* library : { "libpq", "libQt6Qml", "libQt6Sql", "libqsqlite", "libmenudesk-pg", "libmenudesk-script",
                                 "libssl", "libkrb5", "libldap", "libsodium", "libmenudesk-passwords" })
        EXPECT_FALSE(maps(plain, library)) << library;
}

TEST(ModuleTest, TheScriptModuleLoadsWithTheFirstScript)
{
    QTemporaryDir dir;
    const Outcome scripted = run(MENUDESK_BINARY, { "--work", kSample, "--screenshot", dir.path() + "/shot.png", "MYFORM" }, dir.path());
    EXPECT_EQ(scripted.status, 0) << scripted.err;
    EXPECT_NE(scripted.out.find("\"Scripted Form\""), std::string::npos) << scripted.out;
    EXPECT_TRUE(maps(scripted, "libmenudesk-script.so"));
    EXPECT_TRUE(maps(scripted, "libQt6Qml"));
    EXPECT_FALSE(maps(scripted, "libpq"));
}

TEST(ModuleTest, ThePasswordModuleLoadsWithTheFirstPassword)
{
    QTemporaryDir dir;
    const QString work = dir.path() + "/sample";
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/list") && QDir().mkpath(dir.path() + "/add"));
    ASSERT_TRUE(QFile::copy(kSample + "/tables.db", work + "/tables.db"));
    ASSERT_TRUE(QFile::setPermissions(work + "/tables.db", QFile::ReadOwner | QFile::WriteOwner));
    const Outcome listed = run(MENUDESK_BINARY, { "user", "list", "--work", work }, dir.path() + "/list");
    EXPECT_EQ(listed.status, 0) << listed.err;
    ASSERT_TRUE(maps(listed, "libQt6Core")) << "the trace lists no libraries";
    EXPECT_FALSE(maps(listed, "libsodium"));
    const Outcome added = run(MENUDESK_BINARY, { "user", "add", "ann", "--codes", "A", "--password-stdin", "--work", work },
                              dir.path() + "/add", "correct horse\n");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_TRUE(maps(added, "libmenudesk-passwords.so"));
    EXPECT_TRUE(maps(added, "libsodium"));
}

// The executable alone in a folder, as a copy without its modules would be.
class WithoutModules : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath("bin"));
        binary = dir.path() + "/bin/menudesk";
        ASSERT_TRUE(QFile::copy(MENUDESK_BINARY, binary));
        ASSERT_TRUE(QFile::setPermissions(binary, QFile::permissions(MENUDESK_BINARY)));
    }
    QTemporaryDir dir;
    QString binary;
};

TEST_F(WithoutModules, AScriptIsRefusedWithTheModuleToInstall)
{
    const Outcome scripted = run(binary, { "--work", kSample, "--screenshot", dir.path() + "/shot.png", "MYFORM" });
    EXPECT_EQ(scripted.status, 1) << scripted.err;
    // The box the user sees, and the line on standard error.
    for (const std::string& text : { scripted.out, scripted.err }) {
        EXPECT_NE(text.find("Scripts (.js files) need the menudesk module libmenudesk-script.so, which is not installed"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("libqt6qml6"), std::string::npos) << text;
    }
    EXPECT_NE(scripted.err.find("error 601"), std::string::npos) << scripted.err;
    // The desktop itself still runs on tables.db.
    const Outcome plain = run(binary, { "--work", kSample, "--screenshot", dir.path() + "/shot.png" });
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("\"Launcher\""), std::string::npos) << plain.out;
}

TEST_F(WithoutModules, AServerIsRefusedWithTheModuleToInstall)
{
    const Outcome menu = run(binary, { "menu", "--work", kSample, "--database", "postgresql://ann@127.0.0.1:1/office" });
    EXPECT_EQ(menu.status, 2) << menu.err;
    EXPECT_NE(menu.err.find("Tables on a PostgreSQL server need the menudesk module libmenudesk-pg.so"), std::string::npos)
        << menu.err;
    EXPECT_NE(menu.err.find("libpq5"), std::string::npos) << menu.err;
    // A URL that is no URL is told as such first: the module is not what is wrong.
    const Outcome bad = run(binary, { "menu", "--work", kSample, "--database", "postgresql://ann:secret@host/x" });
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.find("libmenudesk-pg.so"), std::string::npos) << bad.err;
}

TEST_F(WithoutModules, PasswordsAreRefusedWithTheModuleToInstall)
{
    const QString work = dir.path() + "/sample";
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QFile::copy(kSample + "/tables.db", work + "/tables.db"));
    ASSERT_TRUE(QFile::setPermissions(work + "/tables.db", QFile::ReadOwner | QFile::WriteOwner));
    const std::string refusal = "Passwords need the menudesk module libmenudesk-passwords.so, which is not installed";
    // A user added: no hash, so no row either.
    const Outcome added = run(binary, { "user", "add", "ann", "--codes", "A", "--password-stdin", "--work", work }, {},
                              "correct horse\n");
    EXPECT_EQ(added.status, 2) << added.err;
    EXPECT_NE(added.err.find(refusal), std::string::npos) << added.err;
    EXPECT_NE(added.err.find("libsodium23"), std::string::npos) << added.err;
    EXPECT_EQ(run(binary, { "user", "list", "--work", work }).out, "");
    // A sign-in against a user added with the module: refused with the same reason.
    ASSERT_EQ(run(MENUDESK_BINARY, { "user", "add", "ann", "--codes", "A", "--password-stdin", "--work", work }, {},
                  "correct horse\n").status, 0);
    const Outcome signedIn = run(binary, { "--work", work, "--user", "ann", "--password-stdin", "--screenshot",
                                           dir.path() + "/shot.png" }, {}, "correct horse\n");
    EXPECT_EQ(signedIn.status, 2) << signedIn.err;
    EXPECT_NE(signedIn.err.find(refusal), std::string::npos) << signedIn.err;
    EXPECT_EQ(signedIn.out.find("\"user\":\"ann\""), std::string::npos) << signedIn.out;
    // The users are still there to be listed, and no module is needed for that.
    EXPECT_EQ(run(binary, { "user", "list", "--work", work }).out, "ann\tA\t\n");
}

TEST_F(WithoutModules, AModuleThatDoesNotLoadIsToldWithTheLinkersReason)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("lib/menudesk"));
    QFile broken(dir.path() + "/lib/menudesk/libmenudesk-pg.so");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a shared library\n");
    broken.close();
    const Outcome menu = run(binary, { "menu", "--work", kSample, "--database", "postgresql://ann@127.0.0.1:1/office" });
    EXPECT_EQ(menu.status, 2) << menu.err;
    EXPECT_NE(menu.err.find("libmenudesk-pg.so, which does not load"), std::string::npos) << menu.err;
}

// A module is bound whole when loaded: one whose own code calls a function that no
// library has (built against a newer library than the one installed) is refused at its
// load with the linker's reason, before anything in it runs.
TEST_F(WithoutModules, AModuleCallingAMissingFunctionDoesNotLoad)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("lib/menudesk"));
    ASSERT_TRUE(QFile::copy(UNBOUND_MODULE, dir.path() + "/lib/menudesk/libmenudesk-pg.so"));
    const Outcome menu = run(binary, { "menu", "--work", kSample, "--database", "postgresql://ann@127.0.0.1:1/office" });
    EXPECT_EQ(menu.status, 2) << menu.err;
    EXPECT_NE(menu.err.find("libmenudesk-pg.so, which does not load"), std::string::npos) << menu.err;
    EXPECT_NE(menu.err.find("menudesk_function_no_library_has"), std::string::npos) << menu.err;
}

// The speed bar's and the window's icons are the host's own pictures: drawn with no
// icon theme to find them in, each at the size asked.
class IconTest : public HostTest { };

TEST_F(IconTest, TheSpeedBarAndTheWindowDrawTheirOwnIconsWithoutATheme)
{
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName("none");
    startHost();
    auto* bar = host->d().desktop().findChild<QToolBar*>("speedBar");
    ASSERT_NE(bar, nullptr);
    const auto opaquePixels = [](const QIcon& icon, int size) {
        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        return std::pair { image.size(), opaque };
    };
    int buttons = 0;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator())
            continue;
        ++buttons;
        for (int size : { 16, 24, 32 }) {
            const auto [drawn, opaque] = opaquePixels(action->icon(), size);
            EXPECT_EQ(drawn, QSize(size, size)) << action->text().toStdString();
            EXPECT_GT(opaque, size * size / 20) << action->text().toStdString() << " at " << size;
        }
    }
    EXPECT_EQ(buttons, 5);
    const QIcon window = host->d().desktop().windowIcon();
    EXPECT_EQ(window.availableSizes().size(), 6);
    const auto [drawn, opaque] = opaquePixels(window, 64);
    EXPECT_EQ(drawn, QSize(64, 64));
    EXPECT_GT(opaque, 64 * 64 / 2);
}

} // namespace
} // namespace test
