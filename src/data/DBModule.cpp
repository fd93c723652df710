#include "data/DBModule.h"

#include <QDir>

TDBM::TDBM(const QString &ARoot, TDBMFB::TClock AClock)
    : FRoot(ARoot), FCDBM(std::make_unique<TDBMFB>(ARoot, AClock)), FLog(ARoot, AClock)
{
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
        FLog.DoLog(QStringLiteral("The configuration item %1 cannot be read (%2); defaults are used")
                       .arg(AName, QString::fromLocal8Bit(e.what())),
                   lsMAIN);
        return {};
    }
}
