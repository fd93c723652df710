#pragma once

#include "data/ConfigData.h"

#include <QDir>
#include <QString>

#include <functional>

// Writes the settings file of the data folder ARoot: defaults, changed by AChange, with nothing that
// reaches beyond the window (no backup or clean at exit, no autostart, no automatic schedule start).
inline bool WriteQuietIni(const QString &ARoot, const std::function<void(TConfigData &)> &AChange = {})
{
    TConfigData cfg;
    ConfigFile::DefaultConfig(cfg);
    cfg.MAINT_DoBackup = false;
    cfg.MAINT_DoClean = false;
    cfg.SCH_AutoStart = false;
    cfg.APP_AutoStart = false;
    if (AChange)
        AChange(cfg);
    QDir().mkpath(ARoot + QStringLiteral("/conf"));
    return ConfigFile::WriteConfig(ARoot + QStringLiteral("/conf/tavisk.ini"), cfg);
}
