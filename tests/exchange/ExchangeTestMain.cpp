#include "data/DBModuleFB.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Before any database call: the engine keeps its lock files here for the whole run.
    QTemporaryDir locks;
    TDBMFB::InitEmbedded(locks.filePath(QStringLiteral("fblock")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
