// Start-up and shutdown cost of the repository: open + load and close + save of a database with
// 1,000 devices in 50 groups and 10,000 events with 10,000 targets.

#include "config/DeviceRecord.h"
#include "data/DBModuleFB.h"
#include "scheduler/EventEntry.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QString gRoot;

void FreeEvents(TDBMFB &ADb)
{
    for (int i = 0; i < ADb.GetEventCount(); ++i)
        delete ADb.GetEvent(i);
}

void Populate(const QString &ARoot)
{
    TDBMFB db(ARoot);
    db.OpenDB();
    constexpr int Groups = 50, Devices = 1000, Events = 10000;
    {
        fb::TFbBatch batch(db.Database()); // setup only: one commit instead of one per row
        for (int g = 0; g < Groups; ++g)
            db.AddGroup(new TGroupDescriptor{0, true, QStringLiteral("Group %1").arg(g)});
        for (int d = 0; d < Devices; ++d) {
            auto *r = new TDevicePhysicalDescriptor;
            r->GROUPID = quint32(1 + d % Groups);
            r->IP = QStringLiteral("10.0.%1.%2").arg(d / 250).arg(d % 250);
            r->Port = 4000 + d;
            r->Enabled = true;
            db.AddDeviceRecord(r);
        }
        for (int e = 0; e < Events; ++e) {
            auto *ev = new TEventEntry(nullptr, -1);
            ev->SetGID(1 + e % Groups);
            ev->SetDay(quint8(e % 7));
            ev->SetEnabled(true);
            ev->FPI = 0x1000 + e;
            db.AddEvent(ev);
            db.AddTarget(new TEventTarget(-1, ev->ID(), 1 + e % Devices));
        }
    }
    db.CloseDB();
    FreeEvents(db);
}

void BM_OpenAndLoad(benchmark::State &AState)
{
    for (auto _ : AState) {
        TDBMFB db(gRoot);
        db.OpenDB();
        AState.PauseTiming();
        if (db.GetDeviceCount() != 1000 || db.GetEventCount() != 10000)
            AState.SkipWithError("unexpected repository size");
        db.CloseDB();
        FreeEvents(db);
        AState.ResumeTiming();
    }
}

void BM_CloseAndSave(benchmark::State &AState)
{
    for (auto _ : AState) {
        AState.PauseTiming();
        auto db = std::make_unique<TDBMFB>(gRoot);
        db->OpenDB();
        AState.ResumeTiming();
        db->CloseDB();
        AState.PauseTiming();
        FreeEvents(*db);
        db.reset();
        AState.ResumeTiming();
    }
}

BENCHMARK(BM_OpenAndLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CloseAndSave)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    TDBMFB::InitEmbedded(temp.filePath(QStringLiteral("fblock")));
    gRoot = temp.path();
    Populate(gRoot);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
