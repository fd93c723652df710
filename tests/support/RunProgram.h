#pragma once

// Runs one of the built programs to its end and collects what it printed.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testrun {

struct TRun
{
    int Exit = -1; // -2: crashed or killed
    QString Out;
    QString Err;
};

inline TRun RunProgram(const QString &AProgram, const QStringList &AArgs,
                       const QProcessEnvironment &AEnv = QProcessEnvironment::systemEnvironment(),
                       const QString &AWorkDir = {}, int ATimeoutMs = 60000)
{
    QProcess p;
    p.setProcessEnvironment(AEnv);
    if (!AWorkDir.isEmpty())
        p.setWorkingDirectory(AWorkDir);
    p.start(AProgram, AArgs);
    TRun r;
    if (!p.waitForStarted(10000)) {
        r.Err = QStringLiteral("did not start");
        return r;
    }
    if (!p.waitForFinished(ATimeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.Err = QStringLiteral("did not finish");
        return r;
    }
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace testrun
