#include "data/DBModuleFB.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("NOLT Broadcast"));
    QCoreApplication::setApplicationName(QStringLiteral("Quintrel Scheduler"));
    app.setQuitOnLastWindowClosed(false);
    // The main window writes the autostart entry; keep it out of the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    // The database engine reads its lock folder once per process: one folder for the whole run,
    // while every test has its own data folder.
    QTemporaryDir locks;
    TDBMFB::InitEmbedded(locks.filePath(QStringLiteral("fblock")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
