/*
 * Shows the state of one selected device in a group box: six selectable value rows built through
 * AddRow and a list of findings coloured by kind. ShowSelectedDevice is the single entry point
 * that fills them from the device descriptor and the scheduler's snapshot. SetTimeFormat sets the
 * pattern and locale used for the next-attempt time, so it takes effect from the next
 * ShowSelectedDevice. Labels are rewritten only when their text differs, and the findings list
 * only when it differs from FShown, the copy last drawn.
 */
#include "ui/SelectedDevicePanel.h"

#include "_conn/Conn.h"
#include "_conn/dev.h"
#include "config/DeviceRecord.h"
#include "scheduler/SchedulerSnapshot.h"

#include <QFormLayout>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>

using namespace Qt::StringLiterals;

namespace {

// Comparing first skips setText, and the repaint it would trigger, when the panel is refreshed
// with unchanged values.
void SetLabelText(QLabel *ALabel, const QString &AText)
{
    if (ALabel->text() != AText)
        ALabel->setText(AText);
}

} // namespace

TSelectedDevicePanel::TSelectedDevicePanel(QWidget *AParent) : QGroupBox(AParent)
{
    setObjectName(u"gbSelectedDevice"_s);
    setTitle(u"Selected Device"_s);
    // The layout is installed on the group box here; AddRow later reaches it through layout() and
    // casts it back to QFormLayout, so it must exist before the first AddRow.
    auto *form = new QFormLayout(this);
    Q_UNUSED(form);
    FConnection = AddRow(u"Connection Status:"_s, u"lb_sd_Connection"_s);
    FInit = AddRow(u"Initialization:"_s, u"lb_sd_Init"_s);
    FTask = AddRow(u"Task Status:"_s, u"lb_sd_Task"_s);
    FRetries = AddRow(u"Retries:"_s, u"lb_sd_Retries"_s);
    FLastTask = AddRow(u"Last Task:"_s, u"lb_sd_LastTask"_s);
    // Past its retry limit the device is tried again with a growing pause: when, as /status says.
    FNextAttempt = AddRow(u"Next Attempt:"_s, u"lb_sd_NextAttempt"_s);
    // The findings list allows no selection, so it acts as a display only; its caption takes a
    // form row of its own above it and is linked as its buddy.
    lb_sd_Errors = new QListWidget(this);
    lb_sd_Errors->setObjectName(u"lb_sd_Errors"_s);
    lb_sd_Errors->setAccessibleName(u"Errors / Warnings"_s);
    lb_sd_Errors->setSelectionMode(QAbstractItemView::NoSelection);
    auto *caption = new QLabel(u"Errors / Warnings:"_s, this);
    caption->setBuddy(lb_sd_Errors);
    form->addRow(caption);
    form->addRow(lb_sd_Errors);
}

// Creates a selectable value label with its caption as buddy and appends both as one form row. The
// accessible name is the caption minus its last character, so "Retries:" becomes "Retries"; every
// caption passed in ends with a colon.
QLabel *TSelectedDevicePanel::AddRow(const QString &ACaption, const QString &AObjectName)
{
    auto *value = new QLabel(this);
    value->setObjectName(AObjectName);
    value->setAccessibleName(ACaption.chopped(1));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *caption = new QLabel(ACaption, this);
    caption->setBuddy(value);
    static_cast<QFormLayout *>(layout())->addRow(caption, value);
    return value;
}

// Encoder errors are red, encoder warnings blue and missing defaults a fixed RGB colour; a kind
// outside the switch yields an invalid QColor.
QColor TSelectedDevicePanel::FindingColor(TDeviceFinding::TKind AKind)
{
    switch (AKind) {
    case TDeviceFinding::fkEncoderError:
        return QColor(Qt::red);
    case TDeviceFinding::fkEncoderWarning:
        return QColor(Qt::blue);
    case TDeviceFinding::fkDefaults:
        return QColor(128, 0, 128);
    }
    return {};
}

void TSelectedDevicePanel::SetTimeFormat(const QString &APattern, const TFormatLocale &ALocale)
{
    FPattern = APattern;
    FLocale = ALocale;
}

void TSelectedDevicePanel::ShowSelectedDevice(const TDevicePhysicalDescriptor *ADevice, const TDeviceSnapshot *AFacts)
{
    QList<TDeviceFinding> findings;
    // With no device every value label is blanked and findings stays empty, so the list is cleared
    // only if it showed something.
    if (!ADevice) {
        for (QLabel *l : {FConnection, FInit, FTask, FRetries, FLastTask, FNextAttempt})
            SetLabelText(l, {});
    } else {
        // A device without DevRef, or whose DevRef has no connection, shows an empty connection
        // status.
        const TCustomConnection *conn = ADevice->DevRef ? ADevice->DevRef->Conn() : nullptr;
        SetLabelText(FConnection, conn ? ConnStatusText(conn->Connected()) : QString());
        const TEncoderFindings encoder = TEncoderFindings::Of(ADevice);
        // A missing snapshot is replaced by a default-constructed one, so the rows below show
        // whatever a fresh TDeviceSnapshot holds.
        const TDeviceSnapshot facts = AFacts ? *AFacts : TDeviceSnapshot();
        // OK needs both the snapshot's ReadyStatus and duaReady among the encoder statuses; either
        // one missing gives Fail.
        SetLabelText(FInit, facts.ReadyStatus && encoder.Statuses.contains(duaReady) ? u"OK"_s : u"Fail"_s);
        SetLabelText(FTask, facts.ReadySet ? u"Completed"_s : u"Not Completed"_s);
        // Zero retries leaves the label empty instead of showing 0.
        SetLabelText(FRetries, facts.Retries > 0 ? QString::number(facts.Retries) : QString());
        QString task = u"Undefined"_s;
        if (facts.Task == 1)
            task = u"Default Values"_s;
        else if (facts.Task == 2)
            task = u"Event Values"_s;
        SetLabelText(FLastTask, task);
        // Shown only in slow-retry mode with a positive time; NextAttempt is read as milliseconds
        // since the epoch and formatted with FPattern, then followed by " (slow retry)".
        SetLabelText(FNextAttempt,
                     facts.SlowRetry && facts.NextAttempt > 0
                         ? FormatDateTimePattern(FPattern, QDateTime::fromMSecsSinceEpoch(facts.NextAttempt), FLocale) +
                               u" (slow retry)"_s
                         : QString());
        // A device without DConfig is checked against an empty default-value status set instead of
        // its own defaults.
        findings = DeviceFindings(encoder, ADevice->DConfig ? ADevice->DConfig->CheckDefaults()
                                                            : TDefaultValueStatusSet());
    }
    // Refilled only when it changed: the panel follows every step of the scheduler.
    if (findings == FShown)
        return;
    // FShown keeps what the list is about to hold so the next refresh can compare against it; the
    // list is rebuilt from scratch in findings order.
    FShown = findings;
    lb_sd_Errors->clear();
    for (const TDeviceFinding &f : std::as_const(findings)) {
        auto *item = new QListWidgetItem(f.Text, lb_sd_Errors);
        item->setForeground(FindingColor(f.Kind));
    }
}
