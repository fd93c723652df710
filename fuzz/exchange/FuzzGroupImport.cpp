// Group exchange files from arbitrary bytes. A refused file must leave nothing behind in the plan
// (the reader has nothing else to change, so nothing can be half-imported); an accepted one must
// hold only what the repository can store as it is: every target naming one device of the file
// once, addresses and ports that are usable or a disabled device, texts within their RDS widths.
#include "data/GroupImport.h"

#include "config/DeviceConfig.h"

#include <cstdint>
#include <cstdlib>

using namespace GroupExchange;

namespace {
void Require(bool ACondition)
{
    if (!ACondition)
        std::abort();
}

qsizetype TextSize(const TDevConfig &ACfg, TDevConfigPropID AID)
{
    return ACfg.PropIG(AID, dcgDefaults)->AsAnsiString().size();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    TGroupImportPlan plan;
    const TImportReadResult result =
        ReadGroupImport(QByteArray::fromRawData(reinterpret_cast<const char *>(AData), qsizetype(ASize)), plan);
    if (result.Status != TImportReadStatus::Ok) {
        Require(plan.Devices.empty() && plan.Events.empty() && !plan.Group);
        Require((result.Status == TImportReadStatus::Error) == !result.ErrorText.isEmpty());
        return 0;
    }
    Require(result.ErrorText.isEmpty());
    Require(plan.FileGroupName.size() <= GroupNameLimit);
    for (const TImportDevice &d : plan.Devices) {
        Require(d.Record && d.Record->DConfig && d.Record->DConfig->Count() == 45);
        Require(!d.Record->IP.trimmed().isEmpty() && d.Record->IP.size() <= AddressLimit);
        Require(d.Record->Port >= 0 && d.Record->Port <= 65535);
        Require(d.Record->Port > 0 || !d.Record->Enabled);
        const TDevConfig &cfg = *d.Record->DConfig;
        Require(TextSize(cfg, dciPS) <= PSWidth && TextSize(cfg, dciPTYN) <= PTYNWidth &&
                TextSize(cfg, dciDPS) <= DPSWidth);
        Require(cfg.PropIG(dciRadioTexts, dcgDefaults)->AsArray().size() % 65 == 0);
    }
    for (const TImportEvent &e : plan.Events) {
        Require(e.Event && e.Event->ID() == -1 && e.Event->Day() <= 6);
        Require(e.Targets.size() == e.TargetDevices.size());
        Require(e.Event->Targets().size() == qsizetype(e.Targets.size()));
        for (size_t i = 0; i < e.Targets.size(); ++i) {
            const int at = e.TargetDevices[i];
            Require(at >= 0 && size_t(at) < plan.Devices.size());
            Require(plan.Devices[size_t(at)].FileID == e.Targets[i]->FDPDID);
            Require(e.Event->Target(int(i)) == e.Targets[i].get());
            for (size_t j = 0; j < i; ++j)
                Require(e.TargetDevices[j] != at);
        }
    }
    return 0;
}
