#pragma once

#include "common/Common.h"
#include "station/DeviceFindings.h"

#include <QGroupBox>

class QLabel;
class QListWidget;
struct TDevicePhysicalDescriptor;
struct TDeviceSnapshot;

// The "Selected Device" panel: connection, inspection and task state of one device record and the
// coloured list of its errors and warnings.
class TSelectedDevicePanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit TSelectedDevicePanel(QWidget *AParent = nullptr);

    // AFacts: what the scheduler's latest picture says of the device (null: nothing yet).
    void ShowSelectedDevice(const TDevicePhysicalDescriptor *ADevice, const TDeviceSnapshot *AFacts);
    // The pattern of the times shown ("Next Attempt").
    void SetTimeFormat(const QString &APattern, const TFormatLocale &ALocale);

    static QColor FindingColor(TDeviceFinding::TKind AKind);

private:
    QLabel *AddRow(const QString &ACaption, const QString &AObjectName);

    QLabel *FConnection = nullptr;
    QLabel *FInit = nullptr;
    QLabel *FTask = nullptr;
    QLabel *FRetries = nullptr;
    QLabel *FLastTask = nullptr;
    QLabel *FNextAttempt = nullptr;
    QString FPattern = QStringLiteral("hh:nn:ss");
    TFormatLocale FLocale = TFormatLocale::current();
    QListWidget *lb_sd_Errors = nullptr;
    QList<TDeviceFinding> FShown;
};
