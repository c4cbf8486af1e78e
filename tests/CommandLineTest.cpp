// The command line of the executable on a machine without a display: the process runs
// with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset.
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace test {
namespace {

// One run of the executable: its arguments, the exit status and a fragment to look for in each
// stream. WrongOption, for instance, runs --bad and wants status 2, silence on standard output and
// the message on standard error.
struct Case {
    const char* name;
    QStringList arguments;
    int status;
    const char* out; // a text that standard output holds; "" for an empty output
    const char* err; // the same for standard error
};

// GoogleTest finds this through the namespace of Case and prints a case by its name. Moved to
// another namespace it would not be found, and a failure would show the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<Case> { };

TEST_P(CommandLineTest, AnswersWithoutADisplay)
{
    const Case& c = GetParam();
    QProcess process;
    // The rest of the environment stays as it is, search paths included; just the three display
    // variables go.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(name);
    // An empty configuration folder keeps the settings of whoever runs the tests out of the
    // answers.
    QTemporaryDir config;
    environment.insert("XDG_CONFIG_HOME", config.path());
    process.setProcessEnvironment(environment);
    process.start(MENUDESK_BINARY, c.arguments);
    // False comes back when the program did not start as well as after 30 seconds. Once this holds
    // the process has ended, so the reads below get the whole of its output.
    ASSERT_TRUE(process.waitForFinished(30000));
    const std::string out = process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    // A crash would be a signal (Qt's abort), not an exit.
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << err;
    // An exit code has a meaning only after a normal exit, so this follows the check above.
    EXPECT_EQ(process.exitCode(), c.status) << err;
    // The first character tells an empty expectation, which demands silence, from a text that may
    // stand anywhere in the output.
    if (*c.out)
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
    else
        EXPECT_EQ(out, "");
    if (*c.err) {
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        // One clear line, or a line and the pointer to --help.
        EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 2) << err;
    } else {
        EXPECT_EQ(err, "");
    }
}

// The last argument turns a case's name into the end of the test's name, so names must be unique
// and made of letters, digits or underscores: the first gives
// Cases/CommandLineTest.AnswersWithoutADisplay/Help.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Case { "Help", { "--help" }, 0, "Usage: menudesk [options] [FORM]", "" },
        Case { "HelpListsSubcommands", { "-h" }, 0, "\n  menu    Print the menu bar", "" },
        Case { "Version", { "--version" }, 0, "menudesk " MENUDESK_VERSION "\n", "" },
        Case { "WrongOption", { "--bad" }, 2, "", "menudesk: Unknown option 'bad'." },
        Case { "MissingWorkFolder", { "--work", "/no/such/folder" }, 2, "", "menudesk: no such folder: /no/such/folder" },
        Case { "TwoForms", { "FORMA", "FORMB" }, 2, "", "only one FORM may be given" },
        Case { "ChooseWithoutScreenshot", { "--choose", "8011" }, 2, "", "--choose needs --screenshot" },
        Case { "DesktopWithoutDisplay", {}, 2, "", "menudesk: no display to show the desktop on" },
        Case { "MenuHelp", { "menu", "--help" }, 0, "Usage: menudesk menu [options]", "" },
        Case { "MenuMissingValue", { "menu", "--security" }, 2, "", "menudesk menu: Missing value after '--security'." },
        Case { "MenuWrongOption", { "menu", "--bad" }, 2, "", "menudesk menu: Unknown option 'bad'." },
        Case { "MenuArgument", { "menu", "extra" }, 2, "", "menudesk menu: takes no arguments: extra" },
        Case { "MenuRuns", { "menu" }, 0, "item \"Form B (&grayed)\"  id 8014  attributes 32 (grayed)", "" },
        Case { "WaitWithoutScreenshot", { "--wait", "2" }, 2, "", "--wait needs --screenshot" },
        Case { "PasswordInDatabaseUrl", { "--database", "postgresql://ann:s3cret@db/office" }, 2, "",
               "a password does not belong in the URL" },
        Case { "MenuOnUnreachableServer", { "menu", "--database", "postgresql://ann@127.0.0.1:1/office" }, 2, "",
               "menudesk: Cannot connect to the PostgreSQL server postgresql://ann@127.0.0.1:1/office" },
        Case { "ServerSetupOnSQLite", { "import", "--server-setup" }, 2, "", "keeps its tables in tables.db" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace test
