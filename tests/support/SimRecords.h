#pragma once

// Device records for simulated encoders, stored as the program stores them: one enabled record per
// encoder of a harness, in one group, with a default PS.

#include "SimHarness.h"
#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/DBModule.h"

#include <functional>

namespace testrun {

// AChange runs on each record (with its encoder's index) before it is stored.
inline void AddSimRecords(TDBM &ADb, const TGroupDescriptor &AGroup, const encsim::TSimHarness &ASim,
                          const QByteArray &ADefaultPS = "DEFAULTS",
                          const std::function<void(TDevicePhysicalDescriptor *, int)> &AChange = {})
{
    for (int i = 0; i < ASim.Count(); ++i) {
        auto *d = new TDevicePhysicalDescriptor;
        d->GROUPID = AGroup.ID;
        d->IP = QStringLiteral("127.0.0.1");
        d->Port = ASim.Port(i);
        d->Enabled = true;
        ADb.Module()->AddDeviceRecord(d);
        if (!d->DConfig)
            d->DConfig = std::make_unique<TDevConfig>();
        d->DConfig->SetID(qint32(d->ID));
        d->DConfig->PropIG(dciPS, dcgDefaults)->SetAsAnsiString(ADefaultPS);
        if (AChange)
            AChange(d, i);
        ADb.StoreDevice(d);
    }
}

} // namespace testrun
