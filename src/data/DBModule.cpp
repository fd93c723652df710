/*
 * Implements the data module on top of TDBMFB. The constructor opens the database and writes each
 * finding from the load into the main log. The destructor closes it, which saves the repository,
 * and logs any failure instead of throwing. Settings calls go to ConfigFile with the path under
 * the data folder. LoadConfigItem turns a read error into an empty result and remembers the item
 * as damaged. The close's maintenance makes a backup first and then cleans by restoring from that
 * backup.
 */
#include "data/DBModule.h"

#include "common/Common.h"

#include <QDir>

#include <cmath>

TDBM::TDBM(const QString &ARoot, TDBMFB::TClock AClock)
    : FRoot(ARoot), FCDBM(std::make_unique<TDBMFB>(ARoot, AClock)), FLog(ARoot, AClock)
{
    // OpenDB throws on any failure, so a TDBM is never built around a database that did not open.
    FCDBM->OpenDB();
    for (const QString &finding : FCDBM->LoadFindings())
        FLog.DoLog(finding, lsMAIN);
}

TDBM::~TDBM()
{
    try {
        FCDBM->CloseDB();
    } catch (const std::exception &e) {
        // Nothing can be reported any more once the program is ending; keep the reason in the log.
        FLog.DoLog(QStringLiteral("Closing the database failed: ") + QString::fromLocal8Bit(e.what()), lsMAIN);
    } catch (...) {
        FLog.DoLog(QStringLiteral("Closing the database failed"), lsMAIN);
    }
}

QString TDBM::ConfigFileName() const
{
    return QDir(FRoot).filePath(QStringLiteral("conf/tavisk.ini"));
}

void TDBM::ReadConfig(TConfigData &AConfig) const
{
    ConfigFile::ReadConfig(ConfigFileName(), AConfig);
}

bool TDBM::WriteConfig(const TConfigData &AConfig) const
{
    return ConfigFile::WriteConfig(ConfigFileName(), AConfig);
}

void TDBM::DefaultConfig(TConfigData &AConfig)
{
    ConfigFile::DefaultConfig(AConfig);
}

void TDBM::DoLog(const QString &AMsg, TLogSection ASection)
{
    FLog.DoLog(AMsg, ASection);
}

QByteArray TDBM::LoadConfigItem(const QString &AName)
{
    try {
        return FCDBM->LoadConfigItem(AName);
    } catch (const std::exception &e) {
        // The name is stored upper-cased, so ConfigItemDamaged matches it whatever case the caller
        // uses.
        FDamagedItems.insert(AName.toUpper());
        FLog.DoLog(QStringLiteral("The configuration item %1 cannot be read (%2); it is kept as stored")
                       .arg(AName, QString::fromLocal8Bit(e.what())),
                   lsMAIN);
        return {};
    }
}

bool TDBM::TakeCleanDue(TConfigData &AConfig, const QDateTime &ANow)
{
    const double nowDays = DateTimeToDays(ANow);
    // Whole days between now and the last clean. Example: now 45000.7 and last clean 44998.2 give
    // 2.5, truncated to 2, which is due when MAINT_CleanDays is 1 or 2. Because of abs, a stamp in
    // the future counts the same way.
    const double passed = std::trunc(std::abs(nowDays - AConfig.MAINT_LastClean));
    const bool due = AConfig.MAINT_DoClean && passed >= AConfig.MAINT_CleanDays;
    if (due)
        AConfig.MAINT_LastClean = nowDays;
    return due;
}

void TDBM::MaintainDatabase(const TConfigData &AConfig, bool ACleanDue, const TMaintenanceSteps &ASteps)
{
    // With neither option set, no backup is made and a due clean is skipped too.
    if (!AConfig.MAINT_DoBackup && !AConfig.MAINT_DoClean)
        return;
    const auto stage = [&](const QString &AText) {
        if (ASteps.Stage)
            ASteps.Stage(AText);
    };
    const auto done = [&] {
        if (ASteps.StageDone)
            ASteps.StageDone();
    };
    try {
        stage(QStringLiteral("Backup Data Modules"));
        const QString backup = FCDBM->BackupDatabase(ASteps.Progress);
        done();
        // Without a due clean the backup stays as it is, and StageDone has already been sent once.
        if (!ACleanDue)
            return;
        stage(QStringLiteral("Clean Data Modules"));
        // Passing false keeps the backup file after the restore.
        FCDBM->RestoreDatabase(backup, ASteps.Progress, false);
    } catch (const std::exception &e) {
        FLog.DoLog(QStringLiteral("Database maintenance failed: ") + QString::fromLocal8Bit(e.what()), lsMAIN);
    }
    // This also closes the open stage when the backup or the restore threw.
    done();
}
