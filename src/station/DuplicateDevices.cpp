/*
 * Finds device records that share a serial number, ignoring case, picks which of them to disable,
 * and words them for the log. The earlier record in repository order always wins.
 * FindDuplicateDevices pairs each record with every later one. DuplicatesToDisable walks the
 * repository once, keeping the case-folded serials of records that stay enabled.
 * DuplicateDeviceLines names each chosen record with the first earlier record of its serial.
 */
#include "station/DuplicateDevices.h"

#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"

#include <QSet>

namespace {

// Empty for a null record or one without a config; callers skip an empty serial.
QString SerialOf(const TDevicePhysicalDescriptor *ADevice)
{
    return ADevice && ADevice->DConfig ? ADevice->DConfig->IdentityText(dciSerialNumber) : QString();
}

} // namespace

int FindDuplicateDevices(const ICustomDataBaseModule &ARepository, QList<TDevicePhysicalDescriptor *> *ADups,
                         bool ASkipDisabled)
{
    int count = 0;
    const int n = ARepository.GetDeviceCount();
    for (int i = 0; i < n; ++i) {
        const QString serial = SerialOf(ARepository.GetDevice(i));
        // Records without a serial never pair, even with each other.
        if (serial.isEmpty())
            continue;
        for (int j = i + 1; j < n; ++j) {
            TDevicePhysicalDescriptor *later = ARepository.GetDevice(j);
            // Only the later record's Enabled is checked. A disabled earlier record still makes an
            // enabled later one count.
            if (ASkipDisabled && !later->Enabled)
                continue;
            if (serial.compare(SerialOf(later), Qt::CaseInsensitive) != 0)
                continue;
            // Counts pairs, not records: three records with one serial give pairs 0-1, 0-2 and
            // 1-2, so 3, while ADups gets only records 1 and 2.
            ++count;
            if (ADups && !ADups->contains(later))
                ADups->append(later);
        }
    }
    return count;
}

QList<TDevicePhysicalDescriptor *> DuplicatesToDisable(const ICustomDataBaseModule &ARepository,
                                                       const QList<TDevicePhysicalDescriptor *> &ADups)
{
    QList<TDevicePhysicalDescriptor *> out;
    QSet<QString> kept; // serial numbers of records seen so far that stay enabled
    for (int i = 0; i < ARepository.GetDeviceCount(); ++i) {
        TDevicePhysicalDescriptor *d = ARepository.GetDevice(i);
        // Case-folded so that set lookups match the case-insensitive compare used elsewhere.
        const QString serial = SerialOf(d).toCaseFolded();
        if (!d->Enabled || serial.isEmpty())
            continue;
        // A duplicate with no enabled record of its serial before it stays and becomes the kept
        // one. Example: A disabled, B and C enabled, all one serial: ADups is {B, C}; B is kept
        // and C is disabled.
        if (ADups.contains(d) && kept.contains(serial))
            out.append(d);
        else
            kept.insert(serial);
    }
    return out;
}

namespace {

QString Named(const TDevicePhysicalDescriptor &ADevice)
{
    return DeviceDisplayName(ADevice) + QStringLiteral(" [ %1 : %2 ]").arg(ADevice.IP).arg(ADevice.Port);
}

} // namespace

QStringList DuplicateDeviceLines(const ICustomDataBaseModule &ARepository,
                                 const QList<TDevicePhysicalDescriptor *> &ADups)
{
    QStringList lines;
    for (const TDevicePhysicalDescriptor *d : ADups) {
        const QString serial = SerialOf(d);
        for (int i = 0; i < ARepository.GetDeviceCount(); ++i) {
            const TDevicePhysicalDescriptor *earlier = ARepository.GetDevice(i);
            // Stops at the record itself, so only earlier records match. A record with no earlier
            // match gets no line.
            if (earlier == d)
                break;
            if (serial.compare(SerialOf(earlier), Qt::CaseInsensitive) == 0) {
                lines << Named(*d) + QStringLiteral(" has the Serial Number ") + serial + QStringLiteral(" of ") +
                             Named(*earlier);
                break;
            }
        }
    }
    return lines;
}
