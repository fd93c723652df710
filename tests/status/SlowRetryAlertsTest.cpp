// What the desktop announces about slow retry, from successive pictures and an injected time.

#include "StatusTestUtil.h"

#include "status/SlowRetryAlerts.h"

#include <gtest/gtest.h>

using namespace statustest;

namespace {

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

TDeviceSnapshot Dev(quint32 AID)
{
    return Device(AID, S("G"), S("Enc") + QString::number(AID), S("10.0.0.") + QString::number(AID), 4001);
}

class SlowRetryAlertsTest : public ::testing::Test
{
protected:
    TSlowRetryAlerts::TOptions Options{5000, 60000, 3};
    TSlowRetryAlerts Alerts{Options};

    // ACount devices, those in ASlow in slow retry (7 attempts), the others confirmed.
    static TSchedulerSnapshot Picture(int ACount, const QSet<quint32> &ASlow)
    {
        QList<TDeviceSnapshot> devices;
        for (int i = 1; i <= ACount; ++i)
            devices << (ASlow.contains(quint32(i)) ? InSlowRetry(Dev(quint32(i)), 7, 0)
                                                   : Confirmed(Dev(quint32(i)), Noon));
        return Running(Noon, devices);
    }
    static QSet<quint32> Range(quint32 AFrom, quint32 ATo)
    {
        QSet<quint32> out;
        for (quint32 i = AFrom; i <= ATo; ++i)
            out.insert(i);
        return out;
    }
};

} // namespace

TEST_F(SlowRetryAlertsTest, OneDeviceIsAnnouncedAfterTheCollectingPause)
{
    Alerts.Update(Picture(3, {}), Noon);
    EXPECT_EQ(Alerts.NextDue(), 0);
    EXPECT_FALSE(Alerts.Take(Noon + 100000));

    TSchedulerSnapshot slow = Picture(3, {2});
    slow.Devices[1].NextAttempt = Noon + 90000;
    Alerts.Update(slow, Noon + 1000);
    EXPECT_EQ(Alerts.NextDue(), Noon + 6000);
    EXPECT_FALSE(Alerts.Take(Noon + 5999));
    const auto b = Alerts.Take(Noon + 6000);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->Warning);
    EXPECT_EQ(b->Title, S("Encoder in slow retry"));
    EXPECT_TRUE(b->Text.startsWith(S("G / Enc2 (10.0.0.2:4001) does not answer after 7 attempts; next attempt at ")))
        << b->Text.toStdString();
    EXPECT_TRUE(b->LogLine.startsWith(S("Encoder in slow retry: G / Enc2 (10.0.0.2:4001)")))
        << b->LogLine.toStdString();
    // Announced once; the same picture again is no news.
    Alerts.Update(slow, Noon + 7000);
    EXPECT_EQ(Alerts.NextDue(), 0);
    EXPECT_FALSE(Alerts.Take(Noon + 600000));
}

TEST_F(SlowRetryAlertsTest, FiftyDevicesFailingTogetherMakeOneSummary)
{
    Alerts.Update(Picture(60, {}), Noon);
    // They go into slow retry over a few pictures, as the batch's links give up one after another.
    Alerts.Update(Picture(60, Range(1, 20)), Noon + 100);
    Alerts.Update(Picture(60, Range(1, 45)), Noon + 1500);
    Alerts.Update(Picture(60, Range(1, 50)), Noon + 4900);
    int balloons = 0;
    std::optional<TAlertBalloon> summary;
    for (TEpochMs t = Noon; t <= Noon + 120000; t += 250)
        if (auto b = Alerts.Take(t)) {
            ++balloons;
            summary = b;
        }
    ASSERT_EQ(balloons, 1);
    EXPECT_EQ(summary->Title, S("Encoders in slow retry"));
    EXPECT_EQ(summary->Text, S("50 encoders do not answer: G / Enc1 (10.0.0.1:4001), G / Enc2 (10.0.0.2:4001), "
                               "G / Enc3 (10.0.0.3:4001) and 47 more."));
    // The log names every one of them, on one line.
    EXPECT_FALSE(summary->LogLine.contains(u'\n'));
    for (int i = 1; i <= 50; ++i)
        EXPECT_TRUE(summary->LogLine.contains(S("Enc") + QString::number(i) + S(" ("))) << i;
    EXPECT_FALSE(summary->LogLine.contains(S("Enc51 (")));
}

TEST_F(SlowRetryAlertsTest, NewsAfterABalloonWaitsForTheGapAndIsSummedUp)
{
    Alerts.Update(Picture(10, {}), Noon);
    Alerts.Update(Picture(10, {1}), Noon);
    ASSERT_TRUE(Alerts.Take(Noon + 5000));
    Alerts.Update(Picture(10, {1, 2}), Noon + 6000);
    Alerts.Update(Picture(10, {1, 2, 3}), Noon + 30000);
    EXPECT_EQ(Alerts.NextDue(), Noon + 65000); // the gap, not the collecting pause
    EXPECT_FALSE(Alerts.Take(Noon + 64999));
    const auto b = Alerts.Take(Noon + 65000);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->Text.startsWith(S("2 encoders do not answer: G / Enc2"))) << b->Text.toStdString();
}

TEST_F(SlowRetryAlertsTest, RecoveryIsAnnouncedOnlyWhenTheDeviceAnswered)
{
    Alerts.Update(Picture(3, {1, 2, 3}), Noon);
    ASSERT_TRUE(Alerts.Take(Noon + 5000));

    // 1 answers again; 2 leaves slow retry because the schedule stopped (no answer); 3 stays.
    TSchedulerSnapshot next = Picture(3, {3});
    next.Devices[1] = Dev(2);
    next.Devices[1].LastResult = TSnapTaskResult::Failed;
    Alerts.Update(next, Noon + 70000);
    const auto b = Alerts.Take(Noon + 75000);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->Warning);
    EXPECT_EQ(b->Title, S("Encoder back"));
    EXPECT_EQ(b->Text, S("G / Enc1 (10.0.0.1:4001) answers again."));
    EXPECT_EQ(Alerts.NextDue(), 0);
}

TEST_F(SlowRetryAlertsTest, ChangesThatUndoEachOtherBeforeTheBalloonAreNotAnnounced)
{
    Alerts.Update(Picture(4, {}), Noon);
    Alerts.Update(Picture(4, {1, 2}), Noon + 1000);
    Alerts.Update(Picture(4, {2}), Noon + 2000); // 1 is back before anybody was told it was gone
    const auto b = Alerts.Take(Noon + 6000);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Title, S("Encoder in slow retry"));
    EXPECT_TRUE(b->Text.startsWith(S("G / Enc2 "))) << b->Text.toStdString();

    // A device removed from the schedule takes its unannounced news along.
    Alerts.Update(Picture(4, {2, 4}), Noon + 70000);
    Alerts.Update(Picture(3, {2}), Noon + 71000);
    EXPECT_EQ(Alerts.NextDue(), 0);
}

TEST_F(SlowRetryAlertsTest, FailuresAndRecoveriesTogetherShareOneBalloon)
{
    Alerts.Update(Picture(8, {1, 2}), Noon);
    ASSERT_TRUE(Alerts.Take(Noon + 5000));
    Alerts.Update(Picture(8, {3, 4, 5, 6, 7}), Noon + 61000);
    const auto b = Alerts.Take(Noon + 66000);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->Warning);
    EXPECT_EQ(b->Title, S("Encoders in slow retry and back"));
    EXPECT_EQ(b->Text, S("5 encoders do not answer: G / Enc3 (10.0.0.3:4001), G / Enc4 (10.0.0.4:4001), "
                         "G / Enc5 (10.0.0.5:4001) and 2 more.\n2 encoders answer again: G / Enc1 (10.0.0.1:4001), "
                         "G / Enc2 (10.0.0.2:4001)."));
}
