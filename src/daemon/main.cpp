// quintrel-schedulerd: the station without a display, for a server in the rack. It runs the schedule
// at once on its data folder, keeps the logs and serves the status endpoint. SIGTERM and SIGINT stop
// the schedule as Exit does (every reachable encoder gets its defaults) and end the program; SIGHUP
// says in MAIN.log that the log files are taken anew.

#include "_conn/MainThreadDispatcher.h"
#include "common/AppCommandLine.h"
#include "common/AppDataFolderLock.h"
#include "common/AppPaths.h"
#include "common/AppPlatform.h"
#include "data/TerminationSignals.h"
#include "station/Station.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

void Print(std::FILE *AOut, const QString &AText)
{
    std::fputs(AText.toLocal8Bit().constData(), AOut);
    std::fflush(AOut);
}

// Where the signal waiter's news goes: the station's queue for the main thread, once it runs. A stop asked for before that is
// kept; one asked for while the stop already runs changes nothing, so the defaults still go out.
std::mutex GSignalLock;
TStation *GStation = nullptr;
bool GStopPending = false;
bool GStopping = false;

void PostStop()
{
    // Caller holds GSignalLock.
    GStopping = true;
    GStation->Dispatcher()->post([] { QCoreApplication::quit(); });
}

void OnSignal(int ASignal)
{
    std::lock_guard<std::mutex> guard(GSignalLock);
    if (ASignal == SIGHUP) {
        // Every line opens its day's file by name, so a file moved away is left at once; the line
        // tells a rotation that the signal arrived.
        // Through the station's own queue: a call still queued when it goes is dropped with it.
        if (TStation *station = GStation)
            station->Dispatcher()->post([station] { station->LogMain(u"SIGHUP: log files reopened"_s); });
        return;
    }
    if (GStopping)
        return;
    if (!GStation)
        GStopPending = true;
    else
        PostStop();
}

QString ServiceUsageText()
{
    return u"Usage: quintrel-schedulerd [--data-dir DIR] [--status-listen [ADDR:]PORT]\n"
           "       quintrel-schedulerd --help | --version\n"
           "Runs the RDS schedule of a data folder without a display.\n"
           "  --data-dir DIR   the data folder: the database, the settings and the logs\n"
           "                   (default: as the desktop program chooses it)\n"
           "  --status-listen [ADDR:]PORT\n"
           "                   serve /metrics, /status and /healthz over HTTP on PORT\n"
           "                   (a port alone: on 127.0.0.1); wins over the settings\n"
           "  --help           print this text and exit\n"
           "  --version        print the version and exit\n"
           "SIGTERM or SIGINT: stop the schedule, sending the defaults, and exit 0.\n"
           "SIGHUP: note in MAIN.log that the log files are reopened.\n"
           "Exit status: 0 normal end, 1 start-up failure, 2 bad arguments.\n"_s;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const TAppCommandLine cl = ParseAppCommandLine(args, false);
    switch (cl.Command) {
    case acHelp:
        Print(stdout, ServiceUsageText());
        return 0;
    case acVersion:
        Print(stdout, AppVersionText());
        return 0;
    case acBadUsage:
        Print(stderr, u"quintrel-schedulerd: "_s + cl.Error + u'\n' + ServiceUsageText());
        return 2;
    case acRun:
        break;
    }
    if (!cl.DataDir.isEmpty()) {
        const QString dir = QDir::cleanPath(QDir::current().absoluteFilePath(cl.DataDir));
        if (!QDir().mkpath(dir) || !IsFolderWritable(dir)) {
            Print(stderr, u"quintrel-schedulerd: cannot write to the data folder "_s + dir + u'\n');
            return 1;
        }
        SetAppDataRoot(dir);
    }

    // Before any thread exists, so that every later thread (the database engine's included) keeps
    // these signals blocked and only the waiter receives them.
    TTerminationSignals termination(OnSignal);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"NOLT Broadcast"_s);
    QCoreApplication::setApplicationName(u"Quintrel Scheduler"_s);
    QCoreApplication::setApplicationVersion(GetFileVersionText(u"%d.%d.%d.%d"_s));

    // One running copy per data folder, the desktop program included.
    TDataFolderLock dataLock(AppDataRoot());
    if (!dataLock.TryLock()) {
        const QString text = dataLock.InUse() ? QString::fromLatin1(DATA_FOLDER_IN_USE_TEXT)
                                              : u"Cannot create the lock file "_s + dataLock.LockFilePath();
        Print(stderr, u"quintrel-schedulerd: "_s + text + u" ("_s + AppDataRoot() + u")\n"_s);
        return 1;
    }

    int status = 0;
    {
        TStation station;
        if (!cl.StatusListen.isEmpty())
            station.SetStatusListenArgument(cl.StatusListen);
        const QString failure = station.Open(AppDataRoot());
        if (!failure.isEmpty()) {
            Print(stderr, u"quintrel-schedulerd: "_s + failure + u" ("_s + AppDataRoot() + u")\n"_s);
            status = 1;
        } else {
            station.Populate();
            station.ApplySettings();
            try {
                station.DisableDuplicatesAtStart();
            } catch (const EDbError &e) {
                // Nothing was disabled: the schedule starts with the records as they are.
                station.LogMain(u"Disabling duplicates at start failed: "_s + QString::fromLocal8Bit(e.what()));
            }
            station.Start();
            station.LogMain(u"Started"_s);
            {
                std::lock_guard<std::mutex> guard(GSignalLock);
                GStation = &station;
                if (GStopPending)
                    PostStop();
            }
            app.exec();
            {
                std::lock_guard<std::mutex> guard(GSignalLock);
                GStopping = true;
            }
            station.StopAndWait();
        }
        {
            std::lock_guard<std::mutex> guard(GSignalLock);
            GStation = nullptr;
        }
        // The station goes here: the scheduler thread, the devices, then the database.
    }
    return status;
}
