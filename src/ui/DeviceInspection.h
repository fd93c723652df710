#pragma once

#include "scheduler/devUECPa.h"

#include <QPointer>
#include <QString>

class QEventLoop;
class QProgressDialog;
class QWidget;
class TCustomDevice;
class TCustomDeviceManager;
struct TDevicePhysicalDescriptor;

enum TInspectionOutcome
{
    ioNoDevice, // the record has no device object
    ioReady,
    ioFatal
};

struct TInspectionResult
{
    TInspectionOutcome Outcome = ioNoDevice;
    TduaStatusSet Statuses;
    QString ErrorText; // the status text of a fatal outcome, the error box's first line
    QString Details;   // the lines under it: the device with its address, and the cause when known
};

// The error box's text for a fatal inspection: of the members set, the last in member order that has a
// text. A serial mismatch reads "Serial Mismatch", as the status view calls it.
QString InspectionErrorText(TduaStatusSet AStatuses, std::uint8_t AMECNACK, std::uint8_t ANACK);

// Copies the record's address into its device's connection ("HOST", "PORT").
void UpdateDevice(TCustomDeviceManager &AManager, TDevicePhysicalDescriptor *ADevice);

// Inspects one encoder on the operator's request: connects, lets the encoder device run its
// inspection while an application-modal progress window shows activity, then opens the device window
// on the values read, or reports why the inspection failed. The event loop keeps running meanwhile,
// so the program stays responsive, but no other window takes input until the inspection ends.
class TDeviceInspector
{
public:
    TDeviceInspector(TCustomDeviceManager &AManager, QWidget *AMainWindow);
    ~TDeviceInspector();
    TDeviceInspector(const TDeviceInspector &) = delete;
    TDeviceInspector &operator=(const TDeviceInspector &) = delete;

    TInspectionResult TestDevice(TDevicePhysicalDescriptor *ADevice);

    // True from the connect until the outcome was shown; the main window refuses to close meanwhile.
    bool Running() const { return FRunning; }
    // The progress window while the inspection waits (tests).
    QProgressDialog *Progress() const { return FProgress; }

private:
    void Check(TDevUECPa *ADevice);

    TCustomDeviceManager &FManager;
    QPointer<QWidget> FMainWindow;
    QProgressDialog *FProgress = nullptr;
    QEventLoop *FLoop = nullptr;
    bool FRunning = false;
};
