#include "app/GuiBalloonTray.h"

#include "app/GuiDialogs.h"

#include <QSystemTrayIcon>

void ShowTrayBalloon(QSystemTrayIcon *ATray, const QString &ATitle, const QString &AText, bool AWarning)
{
    RecordBalloon({ATitle, AText, QStringLiteral("TrayIcon")});
    if (ATray && ATray->isVisible() && QSystemTrayIcon::supportsMessages())
        ATray->showMessage(ATitle, AText, AWarning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
}
