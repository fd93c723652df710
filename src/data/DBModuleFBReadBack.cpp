// A commit that the engine reports with an error of its own file input or output may be stored all
// the same: the engine had it in its cache and writes it out later, once the disk has room. Memory
// must then follow the file, and the operator must hear which way it went. The file decides, read
// as a restart would read it.

#include "data/DBModuleFB.h"

#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "scheduler/EventEntry.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

using fb::EFbError;
using namespace Qt::StringLiterals;

namespace {

QString FirstLine(const char *AText)
{
    return QString::fromLocal8Bit(AText).section(u'\n', 0, 0);
}

// An event as it is stored: its values and the devices it targets.
QByteArray EventRow(const TEventEntry &AEvent)
{
    QList<qint32> targets;
    for (const TEventTarget *t : AEvent.Targets())
        targets << t->FDPDID;
    std::sort(targets.begin(), targets.end());
    QByteArray row = AEvent.SaveToBytes();
    row += QByteArray::number(AEvent.GID()) + ' ' + QByteArray::number(AEvent.Day()) + ' ' +
           QByteArray::number(AEvent.Enabled());
    for (qint32 id : targets)
        row += ' ' + QByteArray::number(id);
    return row;
}

std::map<qint32, QByteArray> EventRows(const ICustomDataBaseModule &ARepository)
{
    std::map<qint32, QByteArray> rows;
    for (int i = 0; i < ARepository.GetEventCount(); ++i)
        rows[ARepository.GetEvent(i)->ID()] = EventRow(*ARepository.GetEvent(i));
    return rows;
}

std::map<qint32, std::pair<qint32, qint32>> TargetRows(const ICustomDataBaseModule &ARepository)
{
    std::map<qint32, std::pair<qint32, qint32>> rows;
    for (int i = 0; i < ARepository.GetTargetCount(); ++i) {
        const TEventTarget *t = ARepository.GetTarget(i);
        rows[t->FID] = {t->FEVID, t->FDPDID};
    }
    return rows;
}

} // namespace

bool TDBMFB::SameRecords(const TDBMFB &AOther) const
{
    if (FGroups.size() != AOther.FGroups.size() || FDevices.size() != AOther.FDevices.size())
        return false;
    for (qsizetype i = 0; i < FGroups.size(); ++i) {
        const TGroupDescriptor &a = *FGroups.at(i);
        const TGroupDescriptor &b = *AOther.FGroups.at(i);
        if (a.ID != b.ID || a.Name != b.Name || a.Enabled != b.Enabled)
            return false;
    }
    for (qsizetype i = 0; i < FDevices.size(); ++i) {
        const TDevicePhysicalDescriptor &a = *FDevices.at(i);
        const TDevicePhysicalDescriptor &b = *AOther.FDevices.at(i);
        if (a.ID != b.ID || a.GROUPID != b.GROUPID || a.IP != b.IP || a.Port != b.Port || a.Enabled != b.Enabled)
            return false;
        const QByteArray ca = a.DConfig ? a.DConfig->SaveTo() : QByteArray();
        const QByteArray cb = b.DConfig ? b.DConfig->SaveTo() : QByteArray();
        if (ca != cb)
            return false;
    }
    return EventRows(*this) == EventRows(AOther) && TargetRows(*this) == TargetRows(AOther);
}

std::optional<bool> TDBMFB::ReadBack(QString &AReason)
{
    // With the last connection gone the engine lets go of the file: what it still held is written
    // now or never, and a new connection reads what a restart would. Nothing pending is committed.
    FDb.Drop();
    std::optional<bool> stored;
    QList<TEventEntry *> loaded;
    try {
        // A missing file is not made again here, as opening would.
        if (!QFileInfo::exists(DatabasePath()))
            throw EFbError("the database file " + QDir::toNativeSeparators(DatabasePath()).toStdString() +
                           " is missing");
        TDBMFB file(FRoot, FClock);
        file.OpenDB();
        for (int i = 0; i < file.GetEventCount(); ++i)
            loaded << file.GetEvent(i);
        if (!file.Compatible())
            throw EFbError("the file reports another version of the database");
        if (FStoredIf)
            stored = FStoredIf(file);
        else
            stored = SameRecords(file) == (FMemoryStands == TMemoryStands::Ahead);
    } catch (const std::exception &e) {
        AReason = FirstLine(e.what());
    }
    // The loaded events are their loader's, freed once it is gone.
    qDeleteAll(loaded);
    try {
        Connect();
    } catch (const std::exception &e) {
        AReason = FirstLine(e.what());
        stored.reset();
    }
    return stored;
}

void TDBMFB::NeedAttention(const QString &AReason)
{
    FNeedsAttention = true;
    FDb.SetBlocked((u"the data folder needs attention: the database cannot be read ("_s + AReason +
                    u"), so no change is accepted until it can be"_s)
                       .toStdString());
}

bool TDBMFB::SettleCommit(const fb::EFbError &AError)
{
    if (!FSettleCommits)
        return false;
    QString reason;
    const std::optional<bool> stored = ReadBack(reason);
    if (!stored) {
        NeedAttention(reason);
        throw EFbError(std::string(AError.what()) + "\nThe database could not be read back to see whether the change "
                                                    "is stored (" + reason.toStdString() + ").",
                       AError.SqlCode, AError.GdsCode, true, true);
    }
    if (!*stored)
        throw EFbError(std::string(AError.what()) + "\nThe database was read back: the change is not in it.",
                       AError.SqlCode, AError.GdsCode, true);
    FCommitNote = u"The disk reported an error while the change was stored ("_s + FirstLine(AError.what()) +
                  u"). The database was read back and holds the change, so it is kept."_s;
    return true;
}

bool TDBMFB::Recover(QString &AReason)
{
    if (!FNeedsAttention)
        return true;
    FDb.SetBlocked({});
    const TMemoryScope scope(*this, TMemoryStands::Ahead);
    const std::optional<bool> same = ReadBack(AReason);
    if (same && *same) {
        FNeedsAttention = false;
        return true;
    }
    if (same)
        AReason = u"the database holds other records than this program shows; restart the program to load them"_s;
    NeedAttention(AReason);
    return false;
}
