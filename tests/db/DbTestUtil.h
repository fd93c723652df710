#pragma once

#include "data/DBModuleFB.h"
#include "data/FbApi.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Every database test works in its own temporary data folder; the engine's lock files go to one
// folder for the whole process (the engine reads that setting once).
class DbTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }
    QString Root() const { return FTemp.path(); }
    QString DbPath() const { return QDir(Root()).filePath(QStringLiteral("conf/tavisk.fdb")); }
    // The repository of the test's folder, opened (a second connection when one is open already).
    std::unique_ptr<TDBMFB> Open() const
    {
        auto db = std::make_unique<TDBMFB>(Root());
        db->OpenDB();
        EXPECT_TRUE(db->Compatible());
        return db;
    }

    static QDateTime FixedTime() { return QDateTime(QDate(2024, 5, 13), QTime(10, 15, 30, 123)); }
    static TDBMFB::TClock FixedClock()
    {
        return [] { return FixedTime(); };
    }

    // Number of rows of a table, read through the module's own connection.
    static qint64 Count(TDBMFB &ADb, const char *ATable, const char *AWhere = nullptr)
    {
        std::string sql = std::string("select count(*) as N from ") + ATable;
        if (AWhere)
            sql += std::string(" where ") + AWhere;
        const auto r = fb::ExecSql(ADb.Database(), sql);
        return r.Int(0, "N", -1);
    }

    QTemporaryDir FTemp;
};
