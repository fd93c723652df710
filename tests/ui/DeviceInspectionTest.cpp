// Inspection on request against the simulated encoder: the progress window while it runs, the
// device window on the values read, the error box on a fatal finding, and the same under a slow link.

#include "DeviceTestRig.h"

#include "SimHarness.h"
#include "app/GuiDialogs.h"
#include "ui/DeviceInspection.h"
#include "ui/Device_Form.h"

#include <QProgressDialog>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Watches the device window: how it was shown, then closes it as the operator would.
class TFormCloser : public QObject
{
public:
    // The filter is installed on the form itself, so every Show event of that form passes through
    // eventFilter before the form handles it.
    explicit TFormCloser(TDeviceForm *AForm) : FForm(AForm) { AForm->installEventFilter(this); }

    // Counts Show events. Tests that expect no device window check that this stays 0.
    int Shows = 0;
    // Stays -1 until the form is shown. After that it holds the tab index that was current at that
    // moment.
    int TabWhenShown = -1;
    Qt::WindowModality ModalityWhenShown = Qt::NonModal;
    // Stays false when no inspector was handed over, because the check needs both Inspector and
    // Running().
    bool InspectionRunningWhenShown = false;
    // Inspect sets this pointer only for the span of one TestDevice call.
    const TDeviceInspector *Inspector = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // Only Show events of the watched form are recorded. The close is queued, so it runs from
        // the event loop after the Show has been handled, much as a later click by the operator
        // would.
        if (AWatched == FForm && AEvent->type() == QEvent::Show) {
            ++Shows;
            TabWhenShown = FForm->Tabs()->currentIndex();
            ModalityWhenShown = FForm->windowModality();
            InspectionRunningWhenShown = Inspector && Inspector->Running();
            QMetaObject::invokeMethod(FForm, [f = FForm] { f->close(); }, Qt::QueuedConnection);
        }
        // The base result is returned, so the Show is never swallowed and the form is still shown
        // normally.
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    TDeviceForm *FForm;
};

// Name becomes the suffix of each test name through the lambda in INSTANTIATE_TEST_SUITE_P, for
// example ".../loopback" or ".../slow".
struct TLinkProfile
{
    const char *Name;
    int DelayMs; // every answer waits this long
};

class DeviceInspectionTest : public ::testing::TestWithParam<TLinkProfile>
{
protected:
    void SetUp() override
    {
        // The recorded message boxes are cleared, so the ShownTexts and ShownMessages counts in
        // each test cover that test alone.
        ClearShownMessages();
        // "Please, Setup Device Defaults" is acknowledged, the incomplete defaults are left as they are.
        SetNextMessageAnswer(QMessageBox::Yes);
    }
    // Clears the preset answer so that it does not carry over into later tests.
    void TearDown() override { SetNextMessageAnswer(std::nullopt); }

    // Runs one inspection, watching the progress window from inside its loop.
    TInspectionResult Inspect(TDevicePhysicalDescriptor *ARec, TFormCloser *ACloser = nullptr)
    {
        // A fresh inspector is built for each call. The progress check below reads it by
        // reference, so it must still be alive when the timer fires.
        TDeviceInspector inspector(Encs.Mgr, nullptr);
        if (ACloser)
            ACloser->Inspector = &inspector;
        // A zero-delay single shot fires only once an event loop runs. Here that is the loop spun
        // inside TestDevice, so the check sees the progress window mid-inspection. If it never
        // fires, ProgressSeen stays false.
        QTimer::singleShot(0, [&] {
            QProgressDialog *p = inspector.Progress();
            ProgressSeen = p && p->isVisible() && p->windowModality() == Qt::ApplicationModal &&
                           p->labelText() == QStringLiteral("Inspect Device...") && p->maximum() == 255 &&
                           inspector.Running();
        });
        TInspectionResult r = inspector.TestDevice(ARec);
        // TestDevice returns only after the inspection has ended, so Running() must already be
        // false.
        EXPECT_FALSE(inspector.Running());
        return r;
    }

    TManagedEncoders Encs;
    bool ProgressSeen = false;
};

} // namespace

// The later status in each set decides the text: {UnableToConnect, Timeout} yields the timeout
// text. NegAck formats the two numbers passed in, 10 and 3, as "MEC:10, ACK:3". duaFatalError
// alone gives an empty string.
TEST(InspectionErrorText, LaterMembersReplaceEarlierOnes)
{
    struct TCase
    {
        TduaStatusSet Set;
        const char *Text;
    };
    const TCase cases[] = {
        {{duaFatalError, duaUnableToConnect}, "Unable to Connect"},
        {{duaFatalError, duaTimeout}, "Connection/Response Timed Out"},
        {{duaFatalError, duaUnableToConnect, duaTimeout}, "Connection/Response Timed Out"},
        {{duaFatalError, duaNegAck}, "Negative Ack - MEC:10, ACK:3"},
        {{duaFatalError, duaDifferentSerial}, "Serial Mismatch"},
        {{duaFatalError, duaNegAck, duaDifferentSerial}, "Serial Mismatch"},
        {{duaFatalError, duaDifferentSerial, duaRDSOff}, "Encoder RDS turned OFF"},
        {{duaFatalError, duaTimeout, duaRestrictedAccess}, "Encoder Access Rights Restriction Detected"},
        {{duaFatalError}, ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(InspectionErrorText(c.Set, 10, 3), QString::fromLatin1(c.Text)) << c.Text;
}

TEST_P(DeviceInspectionTest, SuccessOpensTheWindowOnTheReadValues)
{
    encsim::TSimHarness sim(1, [&](encsim::TSimConfig &c) {
        c.Base.Identity.Serial = "SN-77";
        c.Base.Identity.SiteName = "Ridge";
        c.Base.Faults.DelayMs = GetParam().DelayMs;
    });
    // The device record gets ID 3. Installing the form factory makes Form() return a TDeviceForm,
    // which is asserted non-null before the closer uses it.
    TDevicePhysicalDescriptor *rec = Encs.Add(sim.Port(0), 3);
    InstallDeviceFormFactory(rec->DevRef);
    auto *form = dynamic_cast<TDeviceForm *>(rec->DevRef->Form());
    ASSERT_NE(form, nullptr);
    TFormCloser closer(form);

    const TInspectionResult r = Inspect(rec, &closer);
    EXPECT_EQ(r.Outcome, ioReady);
    EXPECT_TRUE(ProgressSeen) << "application-modal progress window while inspecting";
    ASSERT_FALSE(ShownTexts().isEmpty());
    // The first box is the defaults prompt, which SetUp answers with Yes.
    EXPECT_EQ(ShownTexts().first(), QStringLiteral("Please, Setup Device Defaults"));
    EXPECT_EQ(closer.Shows, 1);
    EXPECT_EQ(closer.TabWhenShown, int(dftReadValues));
    EXPECT_EQ(closer.ModalityWhenShown, Qt::ApplicationModal);
    // The device window is shown once, application-modal, on the read-values tab, while the
    // inspection is still running.
    EXPECT_TRUE(closer.InspectionRunningWhenShown);
    EXPECT_EQ(form->InfoText(dciSerialNumber), QStringLiteral("SN-77"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ridge"));
    EXPECT_FALSE(form->CloseForbidden()) << "closing allowed again afterwards";
    // The disconnect arrives through the event loop, so the test pumps it for up to 5000 ms rather
    // than checking once.
    EXPECT_TRUE(PumpUntil([&] { return !Encs.Dev(rec)->Connected(); }, 5000)) << "disconnected afterwards";
}

TEST_P(DeviceInspectionTest, UnreachableEncoderShowsTheErrorAndNoWindow)
{
    encsim::TSimHarness sim(1, [&](encsim::TSimConfig &c) {
        // The simulator refuses every connection, so the inspection fails before any value is
        // read.
        c.Base.Faults.RefuseConnections = true;
        c.Base.Faults.DelayMs = GetParam().DelayMs;
    });
    TDevicePhysicalDescriptor *rec = Encs.Add(sim.Port(0), 4);
    InstallDeviceFormFactory(rec->DevRef);
    auto *form = dynamic_cast<TDeviceForm *>(rec->DevRef->Form());
    TFormCloser closer(form);

    const TInspectionResult r = Inspect(rec, &closer);
    EXPECT_EQ(r.Outcome, ioFatal);
    EXPECT_EQ(r.ErrorText, QStringLiteral("Unable to Connect"));
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages().first().Icon, QMessageBox::Critical);
    // The status text first, then which device and why.
    const QString port = QString::number(sim.Port(0));
    EXPECT_EQ(r.Details.section(QStringLiteral("\r\n"), 0, 0),
              QStringLiteral("Device: Device4 [ 127.0.0.1 : ") + port + QStringLiteral(" ]"));
    EXPECT_TRUE(r.Details.section(QStringLiteral("\r\n"), 1, 1).startsWith(QStringLiteral("Reason: ")))
        << r.Details.toStdString();
    EXPECT_TRUE(r.Details.section(QStringLiteral("\r\n"), 1, 1).contains(QStringLiteral("127.0.0.1:") + port))
        << r.Details.toStdString();
    // The box text is the error text, then "\r\n", then the details.
    EXPECT_EQ(ShownMessages().first().Text, QStringLiteral("Unable to Connect\r\n") + r.Details);
    EXPECT_EQ(closer.Shows, 0);
}

TEST_P(DeviceInspectionTest, LinkDroppedMidwayEndsWithAnError)
{
    encsim::TSimHarness sim(1, [&](encsim::TSimConfig &c) {
        // The simulator's CloseAfter fault drops the link partway through. The test pins only that
        // an error text is set, not which one.
        c.Base.Faults.CloseAfter = 4;
        c.Base.Faults.DelayMs = GetParam().DelayMs;
    });
    TDevicePhysicalDescriptor *rec = Encs.Add(sim.Port(0), 5);
    InstallDeviceFormFactory(rec->DevRef);
    TFormCloser closer(dynamic_cast<TDeviceForm *>(rec->DevRef->Form()));

    const TInspectionResult r = Inspect(rec, &closer);
    EXPECT_EQ(r.Outcome, ioFatal);
    EXPECT_FALSE(r.ErrorText.isEmpty());
    EXPECT_EQ(closer.Shows, 0);
}

TEST_P(DeviceInspectionTest, SerialMismatchHasItsText)
{
    encsim::TSimHarness sim(1, [&](encsim::TSimConfig &c) {
        c.Base.Identity.Serial = "SN-NEW";
        c.Base.Faults.DelayMs = GetParam().DelayMs;
    });
    TDevicePhysicalDescriptor *rec = Encs.Add(sim.Port(0), 6);
    // The stored identity holds "SN-OLD" while the encoder reports "SN-NEW". This yields
    // duaDifferentSerial, and exactly one box is shown, with the defaults prompt not among the
    // boxes.
    rec->DConfig->GetPropIG(dciSerialNumber, dcgIdentity)->SetAsAnsiString("SN-OLD");
    InstallDeviceFormFactory(rec->DevRef);
    TFormCloser closer(dynamic_cast<TDeviceForm *>(rec->DevRef->Form()));

    const TInspectionResult r = Inspect(rec, &closer);
    EXPECT_EQ(r.Outcome, ioFatal);
    EXPECT_TRUE(r.Statuses.contains(duaDifferentSerial));
    ASSERT_EQ(ShownTexts().size(), 1);
    EXPECT_EQ(ShownTexts().first().section(QStringLiteral("\r\n"), 0, 0), QStringLiteral("Serial Mismatch"));
    EXPECT_EQ(ShownTexts().first().section(QStringLiteral("\r\n"), 1, 1),
              QStringLiteral("Device: Device6 [ 127.0.0.1 : %1 ]").arg(sim.Port(0)));
    EXPECT_EQ(closer.Shows, 0);
}

TEST_P(DeviceInspectionTest, UpdateDeviceCarriesTheAddressToTheConnection)
{
    encsim::TSimHarness sim(1, [&](encsim::TSimConfig &c) { c.Base.Faults.DelayMs = GetParam().DelayMs; });
    // The record starts with a port nothing listens on; the inspection uses the record's address.
    TDevicePhysicalDescriptor *rec = Encs.Add(1, 8);
    // Success after this change shows that the inspection connects to the record's current port,
    // not to the port given when the device was created.
    rec->Port = sim.Port(0);
    InstallDeviceFormFactory(rec->DevRef);
    TFormCloser closer(dynamic_cast<TDeviceForm *>(rec->DevRef->Form()));
    EXPECT_EQ(Inspect(rec, &closer).Outcome, ioReady);

    // A default-constructed record has no device attached, and TestDevice answers ioNoDevice.
    TDevicePhysicalDescriptor unknown;
    TDeviceInspector inspector(Encs.Mgr, nullptr);
    EXPECT_EQ(inspector.TestDevice(&unknown).Outcome, ioNoDevice) << "a record without a device: nothing";
}

// Each test runs twice: once with immediate answers, and once with every simulator answer delayed
// by 120 ms.
INSTANTIATE_TEST_SUITE_P(Links, DeviceInspectionTest,
                         ::testing::Values(TLinkProfile{"loopback", 0}, TLinkProfile{"slow", 120}),
                         [](const ::testing::TestParamInfo<TLinkProfile> &AInfo) {
                             return std::string(AInfo.param.Name);
                         });
