#pragma once

// What changed in the repository, announced after the commit that stored it, so the views follow
// the data instead of being refreshed by every command. Announcements carry record IDs only: a
// change made by another copy of the program on a shared database can be announced the same way,
// through RecordChanged, once something reports it.

#include <QObject>

enum class TRecordKind
{
    Group,
    Device,
    Event,
};

enum class TRecordChange
{
    Added,
    Changed,
    Removed,
    // Its place in the repository's order changed.
    Moved,
};

class TRepositoryNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The one entry point of every announcement. Listeners run before it returns; on Removed the
    // record is out of the repository's lists but not yet freed, so a listener may still compare it.
    void RecordChanged(TRecordKind AKind, quint32 AID, TRecordChange AChange);

signals:
    void GroupAdded(quint32 AID);
    void GroupChanged(quint32 AID);
    void GroupRemoved(quint32 AID);
    void GroupMoved(quint32 AID);
    void DeviceAdded(quint32 AID);
    void DeviceChanged(quint32 AID);
    void DeviceRemoved(quint32 AID);
    void DeviceMoved(quint32 AID);
    void EventAdded(quint32 AID);
    void EventChanged(quint32 AID);
    void EventRemoved(quint32 AID);
    // Any of the above, after its own signal: for views that only rebuild.
    void Changed(TRecordKind AKind, quint32 AID, TRecordChange AChange);
};
