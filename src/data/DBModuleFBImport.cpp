// The repository's import of a whole group: one transaction for every row, and the in-memory lists
// touched only after it committed, so a failure leaves neither the database nor memory changed.

#include "data/DBModuleFB.h"

#include "config/DeviceConfig.h"
#include "data/DbText.h"
#include "data/GroupImport.h"
#include "scheduler/EventEntry.h"

using fb::EFbError;
using fb::TFbStatement;
using GroupExchange::TGroupImportPlan;

namespace {

// Puts the plan's objects back to "not stored" after a rolled-back attempt.
void ForgetIDs(TGroupImportPlan &APlan)
{
    APlan.Group->ID = 0;
    for (auto &d : APlan.Devices) {
        d.Record->ID = 0;
        d.Record->GROUPID = 0;
        d.Record->DConfig->SetID(0);
    }
    for (auto &e : APlan.Events) {
        e.Event->SetID(-1);
        e.Event->SetGID(0);
        for (auto &t : e.Targets) {
            t->FID = -1;
            t->FEVID = -1;
            t->FDPDID = -1;
        }
    }
}

} // namespace

void TDBMFB::ImportGroup(TGroupImportPlan &APlan)
{
    if (!APlan.Group)
        throw EFbError("import: the plan has no group");
    // Every statement below shares the batch's transaction; the import is never part of an outer
    // batch, so a rollback here undoes exactly its own rows.
    FDb.BeginBatch();
    bool batchOpen = true;
    try {
        TFbStatement group(FDb, "insert into GROUPS (DTC, DTM, SUBPOS, NAME, ENABLED) "
                                "values (:DTC, :DTM, :SUBPOS, :NAME, :ENABLED) returning ID");
        group.Bind("DTC", Now());
        group.Bind("DTM", Now());
        group.Bind("SUBPOS", qint64(FGroups.size()));
        group.Bind("NAME", ToUtf16Le(APlan.Group->Name));
        group.Bind("ENABLED", qint64(APlan.Group->Enabled ? 1 : 0));
        APlan.Group->ID = quint32(group.Execute().Int(0, "ID"));

        TFbStatement device(FDb, "insert into DEVICES (DTC, DTM, GROUPID, SUBPOS, IP, PORT, ENABLED) "
                                 "values (:DTC, :DTM, :GROUPID, :SUBPOS, :IP, :PORT, :ENABLED) returning ID");
        TFbStatement config(FDb, "insert into DEVC (DTC, DTM, DPDID, CFG) values (:DTC, :DTM, :DPDID, :CFG)");
        for (size_t i = 0; i < APlan.Devices.size(); ++i) {
            TDevicePhysicalDescriptor &d = *APlan.Devices[i].Record;
            d.GROUPID = APlan.Group->ID;
            device.Bind("DTC", Now());
            device.Bind("DTM", Now());
            device.Bind("GROUPID", qint64(d.GROUPID));
            device.Bind("SUBPOS", qint64(FDevices.size()) + qint64(i));
            device.Bind("IP", ToUtf16Le(d.IP));
            device.Bind("PORT", qint64(d.Port));
            device.Bind("ENABLED", qint64(d.Enabled ? 1 : 0));
            d.ID = quint32(device.Execute().Int(0, "ID"));
            // Stored now rather than at close: an import is not lost when the program is.
            d.DConfig->SetID(qint32(d.ID));
            config.Bind("DTC", Now());
            config.Bind("DTM", Now());
            config.Bind("DPDID", qint64(d.ID));
            config.Bind("CFG", d.DConfig->SaveTo());
            config.Execute();
        }

        TFbStatement event(FDb, "insert into EVENTS (DTC, DTM, GROUPID, EDAY, ENABLED) "
                                "values (:DTC, :DTM, :GROUPID, :EDAY, :ENABLED) returning ID");
        // The stream carries the event's own ID, so it can only be written once the ID is known.
        TFbStatement stream(FDb, "update EVENTS set CFG=:CFG where ID = :ID");
        TFbStatement target(FDb, "insert into ETARGETS (DTC, DTM, EVENTID, DPDID) "
                                 "values (:DTC, :DTM, :EVENTID, :DPDID) returning ID");
        for (auto &ie : APlan.Events) {
            TEventEntry &e = *ie.Event;
            e.SetGID(qint32(APlan.Group->ID));
            event.Bind("DTC", Now());
            event.Bind("DTM", Now());
            event.Bind("GROUPID", qint64(e.GID()));
            event.Bind("EDAY", qint64(e.Day()));
            event.Bind("ENABLED", qint64(e.Enabled() ? 1 : 0));
            e.SetID(qint32(event.Execute().Int(0, "ID")));
            stream.Bind("CFG", e.SaveToBytes());
            stream.Bind("ID", qint64(e.ID()));
            stream.Execute();
            if (ie.TargetDevices.size() != ie.Targets.size())
                throw EFbError("import: an event's targets do not match their devices");
            for (size_t t = 0; t < ie.Targets.size(); ++t) {
                const int at = ie.TargetDevices[t];
                if (at < 0 || size_t(at) >= APlan.Devices.size())
                    throw EFbError("import: a target names no device of the file");
                TEventTarget &tg = *ie.Targets[t];
                tg.FEVID = e.ID();
                tg.FDPDID = qint32(APlan.Devices[size_t(at)].Record->ID);
                target.Bind("DTC", Now());
                target.Bind("DTM", Now());
                target.Bind("EVENTID", qint64(tg.FEVID));
                target.Bind("DPDID", qint64(tg.FDPDID));
                tg.FID = qint32(target.Execute().Int(0, "ID"));
            }
        }
        batchOpen = false;
        FDb.EndBatch(); // the commit
    } catch (...) {
        if (batchOpen)
            FDb.AbandonBatch();
        if (FDb.InTransaction()) {
            ISC_STATUS_ARRAY st;
            isc_rollback_retaining(st, FDb.Transaction());
        }
        ForgetIDs(APlan);
        throw;
    }

    // Committed: from here on nothing can fail, and the lists take the objects over.
    APlan.AppliedGroup = APlan.Group.release();
    FGroups.append(APlan.AppliedGroup);
    for (auto &d : APlan.Devices) {
        APlan.AppliedDevices.append(d.Record.release());
        FDevices.append(APlan.AppliedDevices.constLast());
    }
    APlan.Devices.clear();
    for (auto &ie : APlan.Events) {
        for (auto &t : ie.Targets)
            FTargets.append(t.release());
        APlan.AppliedEvents.append(ie.Event.release());
        FEvents.append(APlan.AppliedEvents.constLast());
    }
    APlan.Events.clear();
    Announce(TRecordKind::Group, APlan.AppliedGroup->ID, TRecordChange::Added);
    for (const TDevicePhysicalDescriptor *d : std::as_const(APlan.AppliedDevices))
        Announce(TRecordKind::Device, d->ID, TRecordChange::Added);
    for (const TEventEntry *e : std::as_const(APlan.AppliedEvents))
        Announce(TRecordKind::Event, quint32(e->ID()), TRecordChange::Added);
}
