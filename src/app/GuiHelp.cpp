#include "app/GuiHelp.h"

#include "app/GuiDialogs.h"

#include <QFileInfo>
#include <QUrl>

bool OpenHelpFile(QWidget *AParent, const QString &APath, const std::function<void(const QString &)> &ALog)
{
    if (QFileInfo(APath).isFile()) {
        if (ShellOpen(QUrl::fromLocalFile(APath)))
            return true;
        if (ALog)
            ALog(QStringLiteral("No program opened the help file ") + APath);
        return false;
    }
    if (ALog)
        ALog(QStringLiteral("Help file not found: ") + APath);
    ShowError(AParent, QStringLiteral("Unable to locate Help file") + QStringLiteral("!"));
    return false;
}
