// The test binaries' own main: Qt needs an application object, and the tests run
// offscreen unless told otherwise (also when ctest lists them at build time).
#include "QtEnvironment.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>


int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // What the host records for the person running it (the refusal log) stays with
    // the run, also for the executables the tests start.
    QTemporaryDir state;
    if (qEnvironmentVariableIsEmpty("XDG_STATE_HOME"))
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
    host::prepareQtEnvironment();
    // The desktop keeps each user's recent items in their state folder: the tests'
    // go to a folder of the run's, not to the account running them.
    QTemporaryDir state;
    if (state.isValid())
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
