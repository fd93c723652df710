#include "app/GuiApplication.h"
#include "common/AppCommandLine.h"
#include "common/AppPaths.h"

#include <QDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#if !defined(Q_OS_WIN)
#include "data/TerminationSignals.h"
#endif

namespace {

void Print(std::FILE *AOut, const QString &AText)
{
    std::fputs(AText.toLocal8Bit().constData(), AOut);
    std::fflush(AOut);
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before the application object exists: --help, --version and a missing display must not
    // need a window system.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const TAppCommandLine cl = ParseAppCommandLine(args);
    switch (cl.Command) {
    case acHelp:
        Print(stdout, AppUsageText());
        return 0;
    case acVersion:
        Print(stdout, AppVersionText());
        return 0;
    case acBadUsage:
        Print(stderr, QStringLiteral("quintrel-scheduler: ") + cl.Error + u'\n' + AppUsageText());
        return 2;
    case acRun:
        break;
    }
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    const QString noDisplay =
        MissingDisplayReason([](const char *AName) { return QString::fromLocal8Bit(std::getenv(AName)); }, cl.Platform);
    if (!noDisplay.isEmpty()) {
        Print(stderr, noDisplay + u'\n');
        return 2;
    }
#endif
    if (!cl.DataDir.isEmpty()) {
        const QString dir = QDir::cleanPath(QDir::current().absoluteFilePath(cl.DataDir));
        if (!QDir().mkpath(dir) || !IsFolderWritable(dir)) {
            Print(stderr, QStringLiteral("quintrel-scheduler: cannot write to the data folder ") + dir + u'\n');
            return 1;
        }
        SetAppDataRoot(dir);
    }

#if !defined(Q_OS_WIN)
    // Before any thread exists, so that every later thread (the database engine's included) keeps
    // these signals blocked and only the waiter receives them.
    TTerminationSignals termSignals([](int) { RequestTermination(); });
#endif
    return RunApplication(argc, argv, cl);
}
