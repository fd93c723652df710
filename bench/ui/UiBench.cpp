// The main window's views at the size of a large site: 1,000 devices in 50 groups and one day with
// 200 events. Tree build at start, FixTimes in both views, one device notification.

#include "_conn/DevManager.h"
#include "_conn/MainThreadDispatcher.h"
#include "_conn/dev.h"
#include "common/Common.h"
#include "config/DeviceRecord.h"
#include "data/ConfigData.h"
#include "data/DBModuleFB.h"
#include "scheduler/Clock.h"
#include "scheduler/Scheduler.h"
#include "ui/DayViewModel.h"
#include "ui/DeviceTreeModel.h"
#include "ui/DevicesPage.h"
#include "ui/TimelinePage.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Groups = 50;
constexpr int Devices = 1000;
constexpr int DayEvents = 200;

struct TWorld
{
    std::unique_ptr<TDBMFB> Db;
    std::unique_ptr<TQtMainThreadDispatcher> Disp;
    std::unique_ptr<TCustomDeviceManager> Mgr;
    TEventScheduler Events;
    TConfigData Config;
    TTestClock Clock{0, 12, 0, 0};
};

TWorld *gWorld = nullptr;

void Populate(TWorld &AWorld, const QString &ARoot)
{
    AWorld.Db = std::make_unique<TDBMFB>(ARoot);
    AWorld.Db->OpenDB();
    AWorld.Disp = std::make_unique<TQtMainThreadDispatcher>();
    AWorld.Mgr = std::make_unique<TCustomDeviceManager>(AWorld.Disp.get());
    fb::TFbBatch batch(AWorld.Db->Database()); // setup only: one commit instead of one per row
    for (int g = 0; g < Groups; ++g)
        AWorld.Db->AddGroup(new TGroupDescriptor{0, g % 7 != 3, QStringLiteral("Group %1").arg(g)});
    for (int d = 0; d < Devices; ++d) {
        auto *rec = new TDevicePhysicalDescriptor;
        rec->GROUPID = AWorld.Db->GetGroup(d % Groups)->ID;
        rec->IP = QStringLiteral("10.0.%1.%2").arg(d / 250).arg(d % 250);
        rec->Port = 4000 + d;
        rec->Enabled = d % 5 != 0;
        AWorld.Db->AddDeviceRecord(rec);
        auto *dev = new TCustomDevice(AWorld.Disp.get());
        dev->SetConfig(rec);
        rec->DevRef = dev;
        AWorld.Mgr->AddDevice(dev);
    }
    // 200 events of five minutes every seven minutes on Monday, group 0.
    for (int e = 0; e < DayEvents; ++e) {
        auto *ev = new TEventEntry(&AWorld.Events);
        ev->SetGID(qint32(AWorld.Db->GetGroup(0)->ID));
        ev->SetDay(0);
        const int start = e * 7 * 60;
        ev->SetStopTime((start + 4 * 60 + 30) / 86400.0);
        ev->SetStartTime(start / 86400.0);
        ev->SetEnabled(e % 9 != 0);
        ev->FPI = 0x1000 + e;
    }
}

// What PostInit does to the tree: every group, then every device announced by the manager.
void BuildTree(TDevicesPage &APage)
{
    for (int g = 0; g < gWorld->Db->GetGroupCount(); ++g)
        APage.AddGroup(gWorld->Db->GetGroup(g));
    for (int d = 0; d < gWorld->Mgr->Count(); ++d)
        APage.DeviceManagerUpdate(gWorld->Mgr.get(), gWorld->Mgr->GetDevice(d), duaDevAppend);
}

std::unique_ptr<TDevicesPage> NewDevicesPage()
{
    auto page = std::make_unique<TDevicesPage>();
    page->SetRepository(gWorld->Db.get());
    page->resize(400, 600);
    page->show();
    return page;
}

void BM_TreeBuildAtStart(benchmark::State &AState)
{
    for (auto _ : AState) {
        AState.PauseTiming();
        auto page = NewDevicesPage();
        AState.ResumeTiming();
        BuildTree(*page);
        QCoreApplication::processEvents(); // the layout and paint it causes
        AState.PauseTiming();
        if (page->Model()->rowCount() != Groups)
            AState.SkipWithError("tree incomplete");
        page.reset();
        AState.ResumeTiming();
    }
}

// APaint: also the layout and paint the rebuild causes in the shown view.
void FixTimes(benchmark::State &AState, bool ASpread, bool APaint)
{
    TTimelinePage page(&gWorld->Config, &gWorld->Clock);
    page.SetSources(gWorld->Db.get(), &gWorld->Events);
    page.resize(1200, 600);
    page.show();
    page.SetSpreadView(ASpread);
    page.FillGroups();
    QCoreApplication::processEvents();
    for (auto _ : AState) {
        page.FixTimes();
        if (APaint)
            QCoreApplication::processEvents();
    }
    if (page.Model()->rowCount() < DayEvents)
        AState.SkipWithError("day incomplete");
    AState.counters["rows"] = page.Model()->rowCount();
}

void BM_FixTimesCompact(benchmark::State &AState)
{
    FixTimes(AState, false, false);
}

void BM_FixTimesSpread(benchmark::State &AState)
{
    FixTimes(AState, true, false);
}

void BM_FixTimesCompactAndPaint(benchmark::State &AState)
{
    FixTimes(AState, false, true);
}

void BM_FixTimesSpreadAndPaint(benchmark::State &AState)
{
    FixTimes(AState, true, true);
}

// A device edited into another group: node move, repaint, and the repository exchange.
void NotificationEditMove(benchmark::State &AState, bool APaint)
{
    auto page = NewDevicesPage();
    BuildTree(*page);
    QCoreApplication::processEvents();
    TCustomDevice *dev = gWorld->Mgr->GetDevice(Devices / 2);
    TDevicePhysicalDescriptor *rec = dev->Config();
    int step = 0;
    for (auto _ : AState) {
        rec->GROUPID = gWorld->Db->GetGroup(step++ % Groups)->ID;
        page->DeviceManagerUpdate(gWorld->Mgr.get(), dev, duaDevEdit);
        if (APaint)
            QCoreApplication::processEvents();
    }
}

void BM_NotificationEditMove(benchmark::State &AState)
{
    NotificationEditMove(AState, false);
}

void BM_NotificationEditMoveAndPaint(benchmark::State &AState)
{
    NotificationEditMove(AState, true);
}

// A device appended and its node dropped again (the repository record stays).
void BM_NotificationAppend(benchmark::State &AState)
{
    auto page = NewDevicesPage();
    BuildTree(*page);
    QCoreApplication::processEvents();
    TCustomDevice *dev = gWorld->Mgr->GetDevice(Devices - 1);
    for (auto _ : AState) {
        AState.PauseTiming();
        page->SetRepository(nullptr);        // node removal only: the record stays listed
        page->DeviceManagerUpdate(gWorld->Mgr.get(), dev, duaDevRemove);
        page->SetRepository(gWorld->Db.get());
        QCoreApplication::processEvents();
        AState.ResumeTiming();
        page->DeviceManagerUpdate(gWorld->Mgr.get(), dev, duaDevAppend);
    }
}

BENCHMARK(BM_TreeBuildAtStart)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FixTimesCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixTimesSpread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixTimesCompactAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixTimesSpreadAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotificationEditMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NotificationEditMoveAndPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NotificationAppend)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temp;
    TDBMFB::InitEmbedded(temp.filePath(QStringLiteral("fblock")));
    TWorld world;
    gWorld = &world;
    Populate(world, temp.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // As at shutdown: the records let go of the devices before the manager frees them.
    for (int i = 0; i < world.Mgr->Count(); ++i) {
        if (TDevicePhysicalDescriptor *rec = world.Mgr->GetDevice(i)->Config())
            rec->DevRef = nullptr;
        world.Mgr->GetDevice(i)->SetConfig(nullptr);
    }
    world.Mgr.reset();
    world.Db->CloseDB();
    return 0;
}
