#pragma once

#include "ui/DeviceFindings.h"

#include <QGroupBox>

class QLabel;
class QListWidget;
struct TDevicePhysicalDescriptor;

// The "Selected Device" panel: connection, inspection and task state of one device record and the
// coloured list of its errors and warnings.
class TSelectedDevicePanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit TSelectedDevicePanel(QWidget *AParent = nullptr);

    void ShowSelectedDevice(const TDevicePhysicalDescriptor *ADevice);

    static QColor FindingColor(TDeviceFinding::TKind AKind);

private:
    QLabel *AddRow(const QString &ACaption, const QString &AObjectName);

    QLabel *FConnection = nullptr;
    QLabel *FInit = nullptr;
    QLabel *FTask = nullptr;
    QLabel *FRetries = nullptr;
    QLabel *FLastTask = nullptr;
    QListWidget *lb_sd_Errors = nullptr;
    QList<TDeviceFinding> FShown;
};
