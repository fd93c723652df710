#include "data/RepositoryNotifier.h"

void TRepositoryNotifier::RecordChanged(TRecordKind AKind, quint32 AID, TRecordChange AChange)
{
    switch (AKind) {
    case TRecordKind::Group:
        switch (AChange) {
        case TRecordChange::Added:
            emit GroupAdded(AID);
            break;
        case TRecordChange::Changed:
            emit GroupChanged(AID);
            break;
        case TRecordChange::Removed:
            emit GroupRemoved(AID);
            break;
        case TRecordChange::Moved:
            emit GroupMoved(AID);
            break;
        }
        break;
    case TRecordKind::Device:
        switch (AChange) {
        case TRecordChange::Added:
            emit DeviceAdded(AID);
            break;
        case TRecordChange::Changed:
            emit DeviceChanged(AID);
            break;
        case TRecordChange::Removed:
            emit DeviceRemoved(AID);
            break;
        case TRecordChange::Moved:
            emit DeviceMoved(AID);
            break;
        }
        break;
    case TRecordKind::Event:
        switch (AChange) {
        case TRecordChange::Added:
            emit EventAdded(AID);
            break;
        case TRecordChange::Changed:
        case TRecordChange::Moved: // events have no order of their own
            emit EventChanged(AID);
            break;
        case TRecordChange::Removed:
            emit EventRemoved(AID);
            break;
        }
        break;
    }
    emit Changed(AKind, AID, AChange);
}
