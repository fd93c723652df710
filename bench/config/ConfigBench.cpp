#include "config/DeviceConfig.h"

#include <benchmark/benchmark.h>

// Start-up creates one device configuration per device and loads its stored stream into it.

namespace {
QByteArray StoredStream()
{
    TDevConfig cfg;
    cfg.SetID(42);
    cfg.PropIG(dciPS, dcgDefaults)->SetAsAnsiString("RADIO 1 ");
    cfg.PropIG(dciPTYN, dcgDefaults)->SetAsAnsiString("NEWS    ");
    cfg.PropIG(dciDPS, dcgDefaults)->SetAsAnsiString(QByteArray(64, 'D'));
    cfg.PropIG(dciSiteName, dcgIdentity)->SetAsAnsiString("Transmitter site");
    QList<TRadioText> rts(4);
    cfg.SetRadioTexts(dcgDefaults, rts);
    cfg.SetRadioTexts(dcgReadBack, rts);
    return cfg.SaveTo();
}

void BM_DevConfigCreate(benchmark::State &state)
{
    for (auto _ : state) {
        TDevConfig cfg;
        benchmark::DoNotOptimize(cfg.Count());
    }
}
BENCHMARK(BM_DevConfigCreate);

void BM_DevConfigCreateAndLoad(benchmark::State &state)
{
    const QByteArray bytes = StoredStream();
    for (auto _ : state) {
        TDevConfig cfg;
        benchmark::DoNotOptimize(cfg.LoadFrom(bytes));
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DevConfigCreateAndLoad);

void BM_DevConfigSave(benchmark::State &state)
{
    TDevConfig cfg;
    cfg.LoadFrom(StoredStream());
    for (auto _ : state)
        benchmark::DoNotOptimize(cfg.SaveTo());
}
BENCHMARK(BM_DevConfigSave);

void BM_DevConfigCheckDefaults(benchmark::State &state)
{
    TDevConfig cfg;
    for (auto _ : state)
        benchmark::DoNotOptimize(cfg.CheckDefaults());
}
BENCHMARK(BM_DevConfigCheckDefaults);
} // namespace

BENCHMARK_MAIN();
