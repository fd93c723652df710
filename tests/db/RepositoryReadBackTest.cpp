// A commit that the disk reports as failed may be stored all the same. The repository reads the file
// back, as a restart would, and memory follows what it holds: kept and said when it is there, refused
// when it is not, and no change at all while the file cannot be read.

#include "DbTestUtil.h"

#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/FbApi.h"

#include <QFile>

#include <memory>

namespace {

class RepositoryReadBackTest : public DbTest
{
protected:
    // The group names a fresh load finds, in order.
    QStringList GroupsInTheFile()
    {
        const std::unique_ptr<TDBMFB> other = Open();
        QStringList names;
        for (int i = 0; i < other->GetGroupCount(); ++i)
            names << other->GetGroup(i)->Name;
        return names;
    }
    static QStringList GroupsIn(const TDBMFB &ADb)
    {
        QStringList names;
        for (int i = 0; i < ADb.GetGroupCount(); ++i)
            names << ADb.GetGroup(i)->Name;
        return names;
    }
    static std::unique_ptr<TGroupDescriptor> Group(const char *AName)
    {
        return std::unique_ptr<TGroupDescriptor>(new TGroupDescriptor{0, true, QString::fromLatin1(AName)});
    }
};

TEST_F(RepositoryReadBackTest, ACommitReportedFailedIsKeptWhenTheFileHoldsItAndRefusedWhenNot)
{
    const std::unique_ptr<TDBMFB> db = Open();
    auto kept = Group("Kept");
    db->Database().FailStep(fb::TFbDatabase::NextCommit, fb::TFbDatabase::sfIoErrorAfterCommit);
    ASSERT_NO_THROW(db->AddGroup(kept.get()));
    kept.release();
    EXPECT_EQ(GroupsIn(*db), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(GroupsInTheFile(), GroupsIn(*db));
    const QString note = db->TakeCommitNote();
    EXPECT_TRUE(note.contains(QStringLiteral("holds the change"))) << note.toStdString();
    EXPECT_TRUE(db->TakeCommitNote().isEmpty()) << "said once";

    auto lost = Group("Lost");
    db->Database().FailStep(fb::TFbDatabase::NextCommit, fb::TFbDatabase::sfIoError);
    try {
        db->AddGroup(lost.get());
        FAIL() << "the commit was not refused";
    } catch (const EDbError &e) {
        EXPECT_FALSE(e.OutcomeUnknown);
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(QStringLiteral("the change is not in it"))) << e.what();
    }
    EXPECT_EQ(GroupsIn(*db), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(GroupsInTheFile(), GroupsIn(*db));
    EXPECT_TRUE(db->TakeCommitNote().isEmpty());

    // The connection opened again after the reading: the next change goes through as usual.
    auto next = Group("Next");
    db->AddGroup(next.get());
    next.release();
    EXPECT_EQ(GroupsInTheFile(), (QStringList{QStringLiteral("Kept"), QStringLiteral("Next")}));
}

// A window's write-through: memory holds the change before the commit, so the file holding it is
// the stored case; and the configuration row, which memory does not hold.
TEST_F(RepositoryReadBackTest, WriteThroughAndThePasswordAreReadBackToo)
{
    const std::unique_ptr<TDBMFB> db = Open();
    auto g = Group("North");
    db->AddGroup(g.get());
    TGroupDescriptor *north = g.release();
    auto *d = new TDevicePhysicalDescriptor;
    d->GROUPID = north->ID;
    d->IP = QStringLiteral("10.0.0.1");
    d->Port = 4001;
    d->Enabled = true;
    d->DConfig = std::make_unique<TDevConfig>();
    db->AddDeviceRecord(d);
    const auto psInTheFile = [&] {
        const std::unique_ptr<TDBMFB> other = Open();
        return other->GetDevice(0)->DConfig->GetPropIG(dciPS, dcgDefaults)->AsAnsiString();
    };

    d->DConfig->PropIG(dciPS, dcgDefaults)->SetAsAnsiString("STORED");
    db->Database().FailStep(fb::TFbDatabase::NextCommit, fb::TFbDatabase::sfIoErrorAfterCommit);
    ASSERT_NO_THROW(db->StoreDevice(d));
    EXPECT_EQ(psInTheFile(), QByteArray("STORED"));
    EXPECT_FALSE(db->TakeCommitNote().isEmpty());

    d->DConfig->PropIG(dciPS, dcgDefaults)->SetAsAnsiString("NOTSTORE");
    db->Database().FailStep(fb::TFbDatabase::NextCommit, fb::TFbDatabase::sfIoError);
    EXPECT_THROW(db->StoreDevice(d), EDbError);
    EXPECT_EQ(psInTheFile(), QByteArray("STORED"));

    const T128BitDigest finger = PassFinger::User(QStringLiteral("fresh"));
    db->Database().FailStep(fb::TFbDatabase::NextCommit, fb::TFbDatabase::sfIoErrorAfterCommit);
    ASSERT_NO_THROW(db->StorePassFinger(0, finger));
    EXPECT_FALSE(db->TakeCommitNote().isEmpty());
    db->Database().FailStep(fb::TFbDatabase::NextCommit, fb::TFbDatabase::sfIoError);
    EXPECT_THROW(db->StorePassFinger(0, T128BitDigest()), EDbError);
    EXPECT_EQ(Open()->GetPassFinger(0), finger);
}

// The file cannot be read back: nothing is accepted, and said so, until it can be read again and
// holds what memory holds.
TEST_F(RepositoryReadBackTest, AFileThatCannotBeReadBackStopsEveryChangeUntilItCan)
{
    const std::unique_ptr<TDBMFB> db = Open();
    const QString file = db->DatabasePath();
    const QString aside = file + QStringLiteral(".aside");
    // The file goes away as the commit fails, so the reading finds none.
    bool moved = false;
    db->Database().SetStepHook([&](int, fb::TFbDatabase::TStepKind AKind) {
        if (!moved && AKind == fb::TFbDatabase::skCommit)
            moved = QFile::rename(file, aside);
    });
    db->Database().FailStep(fb::TFbDatabase::NextCommit, fb::TFbDatabase::sfIoError);
    auto lost = Group("Lost");
    try {
        db->AddGroup(lost.get());
        FAIL() << "the commit was not refused";
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.OutcomeUnknown) << e.what();
    }
    db->Database().SetStepHook({});
    ASSERT_TRUE(moved);
    EXPECT_TRUE(db->NeedsAttention());
    EXPECT_TRUE(GroupsIn(*db).isEmpty());
    QString reason;
    EXPECT_FALSE(db->Recover(reason));
    EXPECT_FALSE(reason.isEmpty());
    auto refused = Group("Refused");
    try {
        db->AddGroup(refused.get());
        FAIL() << "a change was accepted while the file could not be read";
    } catch (const EDbError &e) {
        EXPECT_FALSE(e.OutcomeUnknown) << "refused before anything ran";
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(QStringLiteral("the data folder needs attention")))
            << e.what();
    }

    // Back in its place: read again, it holds what memory holds, and changes are accepted.
    ASSERT_TRUE(QFile::rename(aside, file));
    EXPECT_TRUE(db->Recover(reason)) << reason.toStdString();
    EXPECT_FALSE(db->NeedsAttention());
    auto next = Group("Next");
    db->AddGroup(next.get());
    next.release();
    EXPECT_EQ(GroupsInTheFile(), QStringList{QStringLiteral("Next")});
}

} // namespace
