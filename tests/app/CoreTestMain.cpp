#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("NOLT Broadcast"));
    QCoreApplication::setApplicationName(QStringLiteral("Quintrel Scheduler"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
