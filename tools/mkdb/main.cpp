// Build tool: writes the empty database the program carries as its template.
// Usage: qs_mkdb <output file> [<maintenance fingerprint, 32 hex digits>]

#include "data/DbSchema.h"
#include "data/FbApi.h"
#include "data/PassFinger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output.fdb> [maintenance fingerprint hex]\n", argv[0]);
        return 2;
    }
    const QString out = QFileInfo(QFile::decodeName(argv[1])).absoluteFilePath();
    const QByteArray hex = argc > 2 ? QByteArray(argv[2]).trimmed() : QByteArray();
    const T128BitDigest maint = T128BitDigest::FromHex(hex);
    if (!hex.isEmpty() && maint.IsZero()) {
        std::fprintf(stderr, "maintenance fingerprint must be 32 hexadecimal digits\n");
        return 2;
    }

    // Keep the engine's lock files next to the output instead of the shared /tmp/firebird.
    const QString lockDir = out + QStringLiteral(".lock");
    fb::SetLockFolder(lockDir);
    if (const QString problem = fb::EngineProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return 1;
    }
    QFile::remove(out);
    QDir().mkpath(QFileInfo(out).absolutePath());
    try {
        fb::TFbDatabase db;
        db.Create(out, DbSchema::PageSize, DbSchema::Dialect);
        for (const char *ddl : DbSchema::Ddl)
            fb::ExecImmediate(db, ddl);
        fb::TFbStatement row(db, DbSchema::ConfigRow);
        row.Bind("MPASSMD5H", maint.High());
        row.Bind("MPASSMD5L", maint.Low());
        row.Execute();
        db.Close();
    } catch (const fb::EFbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        QFile::remove(out);
        return 1;
    }
    QDir(lockDir).removeRecursively();
    return 0;
}
