// Group export and import of one group with 200 devices (defaults set, two radio texts each) and
// 2,000 events with one or two targets each, through the commands, file and database included.

#include "config/DeviceConfig.h"
#include "config/DeviceRecord.h"
#include "data/DBModuleFB.h"
#include "data/GroupExchange.h"
#include "scheduler/EventEntry.h"
#include "scheduler/Scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace GroupExchange;

namespace {

constexpr int Devices = 200;
constexpr int Events = 2000;

QString gRoot;
QString gFile;

class TFixedDialog : public IGroupFileDialog
{
public:
    QString AskExportFile(const QString &) override { return gFile; }
    QString AskImportFile() override { return gFile; }
};

class TRenameEach : public IGroupNameClash
{
public:
    int Count = 0;
    std::optional<TGroupNameChoice> ResolveNameClash(const QString &AName, const QList<TGroupDescriptor *> &) override
    {
        return TGroupNameChoice{AName + QStringLiteral(" %1").arg(++Count), true};
    }
};

void Populate(TDBMFB &ADb, TEventScheduler &AEvents)
{
    fb::TFbBatch batch(ADb.Database()); // setup only: one commit
    auto *g = new TGroupDescriptor{0, true, QStringLiteral("Bench")};
    ADb.AddGroup(g);
    QList<quint32> ids;
    for (int d = 0; d < Devices; ++d) {
        auto *r = new TDevicePhysicalDescriptor;
        r->GROUPID = g->ID;
        r->IP = QStringLiteral("10.0.%1.%2").arg(d / 250).arg(d % 250);
        r->Port = 4000 + d;
        r->Enabled = true;
        r->DConfig = std::make_unique<TDevConfig>();
        TDevConfig &c = *r->DConfig;
        for (TDevConfigPropID id : {dciCCT, dciPTY, dciTA, dciTP, dciMS, dciDIMS, dciDIAH, dciDICO, dciDIDS})
            c.PropIG(id, dcgDefaults)->SetAsInteger(1);
        c.PropIG(dciPI, dcgDefaults)->SetAsInteger(0xA100 + d);
        c.PropIG(dciPS, dcgDefaults)->SetAsAnsiString("STATION ");
        c.PropIG(dciDPS, dcgDefaults)->SetAsAnsiString("Dynamic programme service text");
        c.PropIG(dciSiteName, dcgIdentity)->SetAsAnsiString(QByteArray("Site ") + QByteArray::number(d));
        TRadioText rt;
        rt.BufferControl = 0x1B;
        rt.RT.fill('R');
        c.SetRadioTexts(dcgDefaults, {rt, rt});
        ADb.AddDeviceRecord(r);
        ids.append(r->ID);
    }
    for (int e = 0; e < Events; ++e) {
        auto *ev = new TEventEntry(&AEvents, -1);
        ev->SetGID(qint32(g->ID));
        ev->SetDay(quint8(e % 7));
        ev->SetStartTime(EventTime::Encode(e / 7 % 24, e % 60, 0));
        ev->SetStopTime(EventTime::Encode(e / 7 % 24, e % 60, 30));
        ev->SetEnabled(true);
        ev->FPI = 0x1000 + e;
        ev->FPS = {'E', 'V', 'E', 'N', 'T', ' ', ' ', ' '};
        ev->FRT.RT.fill('T');
        ADb.AddEvent(ev);
        for (int t = 0; t <= e % 2; ++t) {
            auto *target = new TEventTarget(-1, ev->ID(), qint32(ids[(e + t) % Devices]));
            ADb.AddTarget(target);
            ev->AddTarget(target);
        }
    }
}

struct TInstallation
{
    TEventScheduler Events; // owns the events: outlives the repository
    std::unique_ptr<TDBMFB> Db;
};
std::unique_ptr<TInstallation> gSite;

void BM_ExportGroup(benchmark::State &AState)
{
    TFixedDialog dialog;
    for (auto _ : AState)
        if (ExportGroup(*gSite->Db, gSite->Db->GetGroup(0), dialog, {}) != TExchangeResult::Done)
            AState.SkipWithError("export failed");
}

void BM_ImportGroup(benchmark::State &AState)
{
    TFixedDialog dialog;
    TRenameEach rename;
    TGroupExchangeViews views;
    views.ShowError = [&](const QString &AText) { AState.SkipWithError(AText.toUtf8().constData()); };
    for (auto _ : AState)
        if (ImportGroup(*gSite->Db, gSite->Events, dialog, rename, views) != TExchangeResult::Done)
            AState.SkipWithError("import failed");
    if (gSite->Db->GetEventCount() != Events * (1 + rename.Count))
        AState.SkipWithError("unexpected event count");
}

BENCHMARK(BM_ExportGroup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportGroup)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    TDBMFB::InitEmbedded(temp.filePath(QStringLiteral("fblock")));
    gRoot = temp.path();
    gFile = QDir(gRoot).filePath(QStringLiteral("bench.xml"));
    gSite = std::make_unique<TInstallation>();
    gSite->Db = std::make_unique<TDBMFB>(gRoot);
    gSite->Db->OpenDB();
    Populate(*gSite->Db, gSite->Events);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gSite->Db->CloseDB();
    gSite->Db.reset();
    gSite.reset();
    return 0;
}
