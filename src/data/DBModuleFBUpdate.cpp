// Write-through of single records changed in memory by their own windows (the device window's
// defaults and placement). The program runs unattended for months: an edit kept only in memory until
// the database closes is lost to a crash, a kill or a power cut. Each call is one transaction; the
// full save at close stays as it is. The commands use the whole changes instead, which store first.

#include "data/DBModuleFB.h"

#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "scheduler/EventEntry.h"

#include <QStringEncoder>

using fb::TFbStatement;

namespace {

QByteArray TextBlob(const QString &AText)
{
    QStringEncoder toUtf16(QStringEncoder::Utf16LE);
    return toUtf16.encode(AText);
}

} // namespace

void TDBMFB::StoreGroup(const TGroupDescriptor *AGroup)
{
    const TMemoryScope ahead(*this, TMemoryStands::Ahead);
    const qsizetype pos = FGroups.indexOf(const_cast<TGroupDescriptor *>(AGroup));
    if (pos < 0)
        return;
    {
        fb::TFbBatch batch(FDb);
        fb::ExecSql(FDb, "update GROUPS set DTM=:DTM, SUBPOS=:SUBPOS, NAME=:NAME, ENABLED=:ENABLED where ID = :ID",
                    {{"DTM", Now()},
                     {"SUBPOS", qint64(pos)},
                     {"NAME", TextBlob(AGroup->Name)},
                     {"ENABLED", qint64(AGroup->Enabled ? 1 : 0)},
                     {"ID", qint64(AGroup->ID)}});
    }
    Announce(TRecordKind::Group, AGroup->ID, TRecordChange::Changed);
}

void TDBMFB::StoreDevice(const TDevicePhysicalDescriptor *ADevice)
{
    const TMemoryScope ahead(*this, TMemoryStands::Ahead);
    const qsizetype pos = FDevices.indexOf(const_cast<TDevicePhysicalDescriptor *>(ADevice));
    if (pos < 0)
        return;
    StoreDeviceRows(ADevice, pos);
    Announce(TRecordKind::Device, ADevice->ID, TRecordChange::Changed);
}

void TDBMFB::StoreDeviceRows(const TDevicePhysicalDescriptor *ADevice, qsizetype pos)
{
    fb::TFbBatch batch(FDb);
    fb::ExecSql(FDb,
                "update DEVICES set DTM=:DTM, GROUPID=:GROUPID, SUBPOS=:SUBPOS, IP=:IP, PORT=:PORT, "
                "ENABLED=:ENABLED where ID = :ID",
                {{"DTM", Now()},
                 {"GROUPID", qint64(ADevice->GROUPID)},
                 {"SUBPOS", qint64(pos)},
                 {"IP", TextBlob(ADevice->IP)},
                 {"PORT", qint64(ADevice->Port)},
                 {"ENABLED", qint64(ADevice->Enabled ? 1 : 0)},
                 {"ID", qint64(ADevice->ID)}});
    // A stored configuration that could not be read stays as it is until the operator saves new
    // defaults over it (ReplaceUnreadableConfig): what is in memory is only a stand-in.
    if (!ADevice->DConfig || FUnreadableConfigs.contains(ADevice->ID))
        return;
    const qint64 owner = ADevice->DConfig->ID();
    const QByteArray cfg = ADevice->DConfig->SaveTo();
    const auto found = fb::ExecSql(FDb, "select count(*) as N from DEVC where DPDID=:DPDID", {{"DPDID", owner}});
    if (found.Int(0, "N") > 0)
        fb::ExecSql(FDb, "update DEVC set DTM=:DTM, CFG=:CFG where DPDID=:DPDID",
                    {{"DTM", Now()}, {"CFG", cfg}, {"DPDID", owner}});
    else
        fb::ExecSql(FDb, "insert into DEVC (DTC, DTM, DPDID, CFG) values (:DTC, :DTM, :DPDID, :CFG)",
                    {{"DTC", Now()}, {"DTM", Now()}, {"DPDID", owner}, {"CFG", cfg}});
}

void TDBMFB::StoreEvent(const TEventEntry *AEvent)
{
    const TMemoryScope ahead(*this, TMemoryStands::Ahead);
    if (!FEvents.contains(const_cast<TEventEntry *>(AEvent)))
        return;
    {
        fb::TFbBatch batch(FDb);
        fb::ExecSql(
            FDb, "update EVENTS set DTM=:DTM, GROUPID=:GROUPID, EDAY=:EDAY, CFG=:CFG, ENABLED=:ENABLED where ID = :ID",
            {{"DTM", Now()},
             {"GROUPID", qint64(AEvent->GID())},
             {"EDAY", qint64(AEvent->Day())},
             {"CFG", AEvent->SaveToBytes()},
             {"ENABLED", qint64(AEvent->Enabled() ? 1 : 0)},
             {"ID", qint64(AEvent->ID())}});
        TFbStatement st(FDb, "update ETARGETS set DTM=:DTM, EVENTID=:EVENTID, DPDID=:DPDID where ID = :ID");
        for (const TEventTarget *t : AEvent->Targets()) {
            st.Bind("DTM", Now());
            st.Bind("EVENTID", qint64(t->FEVID));
            st.Bind("DPDID", qint64(t->FDPDID));
            st.Bind("ID", qint64(t->FID));
            st.Execute();
        }
    }
    Announce(TRecordKind::Event, quint32(AEvent->ID()), TRecordChange::Changed);
}
