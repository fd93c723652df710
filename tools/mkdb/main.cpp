// Build tool: writes the empty database the program carries as its template.
// Usage: qs_mkdb OUTPUT.fdb [MAINTENANCE-FINGERPRINT] (see --help)

#include "data/DbSchema.h"
#include "data/FbApi.h"
#include "data/PassFinger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The exit statuses listed here are the ones main returns.
void Usage(std::FILE *AOut)
{
    std::fputs("usage: qs_mkdb OUTPUT.fdb [MAINTENANCE-FINGERPRINT]\n"
               "Writes an empty database with the program's schema to OUTPUT.fdb (replacing it).\n"
               "  MAINTENANCE-FINGERPRINT  32 hexadecimal digits stored as the maintenance password\n"
               "  --help                   print this text and exit\n"
               "Exit status: 0 written, 1 the database engine failed, 2 bad arguments.\n",
               AOut);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<const char *> positional;
    // Help anywhere stops parsing at once. A lone "-" is not an option (size must exceed 1), so it
    // counts as a positional name.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
        // "--" ends the options, for an output file whose name starts with a dash.
        if (a == "--") {
            for (++i; i < argc; ++i)
                positional.push_back(argv[i]);
            break;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "qs_mkdb: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
        positional.push_back(argv[i]);
    }
    // Exactly one output file and at most one fingerprint are accepted.
    if (positional.empty() || positional.size() > 2) {
        std::fprintf(stderr, positional.empty() ? "qs_mkdb: no output file\n" : "qs_mkdb: too many arguments\n");
        Usage(stderr);
        return 2;
    }
    // Made absolute so the lock folder and the parent directory created below are derived from the
    // same full path.
    const QString out = QFileInfo(QFile::decodeName(positional[0])).absoluteFilePath();
    const QByteArray hex = positional.size() > 1 ? QByteArray(positional[1]).trimmed() : QByteArray();
    // A fingerprint that was given but yields a zero digest is treated as malformed and rejected
    // with status 2.
    const T128BitDigest maint = T128BitDigest::FromHex(hex);
    if (!hex.isEmpty() && maint.IsZero()) {
        std::fprintf(stderr, "qs_mkdb: maintenance fingerprint must be 32 hexadecimal digits\n");
        return 2;
    }

    // Keep the engine's lock files next to the output instead of the shared /tmp/firebird.
    const QString lockDir = out + QStringLiteral(".lock");
    // The lock folder is set before the engine is checked or used, so every lock file the engine
    // writes lands there.
    fb::SetLockFolder(lockDir);
    if (const QString problem = fb::EngineProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return 1;
    }
    // The old output is removed and its directory created before Create, matching the usage text's
    // "replacing it".
    QFile::remove(out);
    QDir().mkpath(QFileInfo(out).absolutePath());
    try {
        fb::TFbDatabase db;
        // Schema first: the database is created with the schema's page size and dialect, each DDL
        // statement runs in order, then the configuration row stores the digest's high and low
        // halves.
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
    // Reached only after the database is closed.
    QDir(lockDir).removeRecursively();
    return 0;
}
