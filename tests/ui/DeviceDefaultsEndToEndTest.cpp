// The operator's path for a new encoder: the device is made and inspected, the operator types its
// defaults into the device window and saves them, the schedule starts, and the encoder receives
// exactly those values.

#include "../support/RecordSource.h"
#include "DeviceTestRig.h"

#include "SimHarness.h"
#include "app/GuiDialogs.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerThread.h"
#include "ui/DeviceInspection.h"
#include "ui/Device_Form.h"
#include "ui/RadioTextGrid.h"
#include "ui/RdsLineEdit.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Plays the operator in the device window the inspection opens: types the defaults, saves, closes.
class TOperator : public QObject
{
public:
    explicit TOperator(TDeviceForm *AForm) : FForm(AForm) { AForm->installEventFilter(this); }
    bool Saved = false;
    bool ClosedWithoutQuestion = false;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AWatched == FForm && AEvent->type() == QEvent::Show)
            QMetaObject::invokeMethod(FForm, [this] { Work(); }, Qt::QueuedConnection);
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    void Work()
    {
        const TRdsValueControls &d = FForm->Defaults();
        FForm->Tabs()->setCurrentIndex(dftDefaults);
        d.CCT->setCurrentIndex(0);
        d.PS->setFocus();
        d.PS->clear();
        QTest::keyClicks(d.PS, QStringLiteral("MY FM"));
        d.PTYN->clear();
        QTest::keyClicks(d.PTYN, QStringLiteral("Pop"));
        d.PTY->setCurrentIndex(10);
        d.TA->setCurrentIndex(0);
        d.TP->setCurrentIndex(1);
        d.MS->setCurrentIndex(1);
        d.DIMS->setCurrentIndex(1);
        d.DIAH->setCurrentIndex(0);
        d.DICO->setCurrentIndex(0);
        d.DIDS->setCurrentIndex(1);
        d.DPSOn->setCurrentIndex(0);
        d.PI->clear();
        QTest::keyClicks(d.PI, QStringLiteral("c201"));
        d.Grid->ClearRows();
        FForm->AddButton()->click();
        auto *save = FForm->findChild<QPushButton *>(QStringLiteral("btnSave"));
        Saved = save->isEnabled();
        save->click();
        ClearShownMessages();
        FForm->close();
        ClosedWithoutQuestion = ShownMessages().isEmpty() && !FForm->isVisible();
        if (FForm->isVisible()) // never leave the modal loop hanging
            FForm->hide();
    }

    TDeviceForm *FForm;
};

std::vector<encsim::TSimElementRecord> Elements(const encsim::TSimHarness &ASim, std::uint8_t AMEC)
{
    std::vector<encsim::TSimElementRecord> out;
    for (const encsim::TSimFrameRecord &f : ASim.Frames(0))
        for (const encsim::TSimElementRecord &el : f.Elements)
            if (el.MEC == AMEC)
                out.push_back(el);
    return out;
}

std::vector<std::uint8_t> Bytes(const char *AText)
{
    return std::vector<std::uint8_t>(AText, AText + std::strlen(AText));
}

} // namespace

class DeviceDefaultsEndToEnd : public ::testing::TestWithParam<int>
{
};

TEST_P(DeviceDefaultsEndToEnd, SavedDefaultsReachTheEncoderAtScheduleStart)
{
    encsim::TSimHarness sim(1, [&](encsim::TSimConfig &c) { c.Base.Faults.DelayMs = GetParam(); });
    TManagedEncoders encs;
    TGroupDescriptor group;
    group.ID = 1;
    group.Enabled = true;
    group.Name = QStringLiteral("North");
    TDevicePhysicalDescriptor *rec = encs.Add(sim.Port(0), 11, 3);
    rec->GROUPID = group.ID;
    int stores = 0;
    InstallDeviceFormFactory(rec->DevRef, [&](TDevicePhysicalDescriptor *, bool) { ++stores; });
    auto *form = dynamic_cast<TDeviceForm *>(rec->DevRef->Form());
    ASSERT_NE(form, nullptr);
    TOperator op(form);

    // 1. The new device is inspected and its window opens; 2. the operator sets and saves the defaults.
    SetNextMessageAnswer(QMessageBox::Ok);
    TDeviceInspector inspector(encs.Mgr, nullptr);
    ASSERT_EQ(inspector.TestDevice(rec).Outcome, ioReady);
    SetNextMessageAnswer(std::nullopt);
    EXPECT_TRUE(op.Saved);
    EXPECT_TRUE(op.ClosedWithoutQuestion) << "a complete, saved set closes without questions";
    EXPECT_GE(stores, 1);
    ASSERT_TRUE(TDeviceForm::isValidDC(*rec->DConfig, dcgDefaults));
    ASSERT_TRUE(PumpUntil([&] { return !rec->DevRef->Connected(); }, 5000));
    sim.ClearFrames();

    // 3. The schedule starts: every enabled device of every enabled group gets its defaults.
    TEventScheduler events;
    {
        TEventSchedulerThread sched(events, &encs.Disp);
        sched.SetRecordSource(testrun::FixedRecords({&group}, {rec}));
        sched.Start();
        ASSERT_TRUE(PumpUntil([&] { return rec->ReadySet.load(); }, 20000)) << "the defaults batch was confirmed";
        sched.Stop();
        PumpUntil([&] { return sched.State() == essIdle; }, 20000);
    }

    // 4. The encoder received exactly what the operator typed, in the start batch and again in the
    // stop batch (the schedule's stop sends the defaults too).
    const auto batches = Elements(sim, 0x02).size();
    ASSERT_EQ(batches, 2u);
    std::vector<std::uint8_t> rt{0x03}; // one transmission, A/B set
    const auto text = Bytes("Radio Text #0");
    rt.insert(rt.end(), text.begin(), text.end());
    rt.resize(65, 0);
    struct TWant
    {
        std::uint8_t MEC;
        std::vector<std::uint8_t> Data;
        const char *What;
    };
    const TWant wants[] = {
        {0x02, Bytes("MY FM   "), "PS"},
        {0x01, {0xC2, 0x01}, "PI"},
        {0x07, {10}, "PTY"},
        {0x03, {0x02}, "TA off, TP on"},
        {0x05, {1}, "music"},
        {0x04, {0x09}, "stereo, dynamic PTY"},
        {0x3E, Bytes("Pop     "), "PTYN"},
        {0x0A, rt, "the one radio text row"},
    };
    for (const TWant &w : wants) {
        const auto got = Elements(sim, w.MEC);
        ASSERT_EQ(got.size(), batches) << w.What;
        for (const auto &el : got)
            EXPECT_EQ(el.Data, w.Data) << w.What;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, DeviceDefaultsEndToEnd, ::testing::Values(0, 120),
                         [](const ::testing::TestParamInfo<int> &AInfo) {
                             return AInfo.param == 0 ? std::string("loopback") : std::string("slow");
                         });
