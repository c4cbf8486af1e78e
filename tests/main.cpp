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
    // What the host records for the person running it (the refusal log, each user's
    // recent items and favourites) goes to a folder of the run's, also for the
    // executables the tests start, never to the account running them.
    QTemporaryDir state;
    if (state.isValid())
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
    host::prepareQtEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
