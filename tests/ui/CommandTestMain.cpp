#include "data/DBModuleFB.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The engine reads its lock folder once per process. A child process started by a test works on
    // the parent's database, so it must share the parent's lock folder.
    QTemporaryDir locks;
    const QString inherited = qEnvironmentVariable("QS_TEST_FB_LOCKS");
    const QString lockFolder = inherited.isEmpty() ? locks.filePath(QStringLiteral("fblock")) : inherited;
    qputenv("QS_TEST_FB_LOCKS", lockFolder.toLocal8Bit());
    TDBMFB::InitEmbedded(lockFolder);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
