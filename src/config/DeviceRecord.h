#pragma once

#include "config/DeviceConfig.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>

class TCustomDevice;
class TEventEntry;

// One group of devices as the repository keeps it.
struct TGroupDescriptor
{
    quint32 ID = 0; // 0 until inserted
    bool Enabled = false;
    QString Name; // at most 64 characters, limited to the 8-bit code page of the exchange files
};

// One device as the repository keeps it. The repository owns the record and its configuration;
// the device object and the events are owned elsewhere.
struct TDevicePhysicalDescriptor
{
    quint32 ID = 0; // 0 until inserted
    quint32 GROUPID = 0;
    QString IP; // host address, at most 255 characters
    qint32 Port = 0;
    bool Enabled = false;
    TCustomDevice *DevRef = nullptr;     // the device refers back to this record as its Config
    std::unique_ptr<TDevConfig> DConfig; // null until the repository loads or creates it
    QList<TEventEntry *> LastEvents;     // events applied since the last defaults

    // Run-time state of the scheduler and the status view, never stored. The scheduler thread
    // writes the two flags while the main thread paints them.
    std::atomic<bool> ReadyStatus{false};
    std::atomic<bool> ReadySet{false};
    qint32 Retries = 0;
    qint32 LastTaskID = 0; // 0 none, 1 default values, 2 event values
};
