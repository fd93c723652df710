#pragma once

#include <QString>

class QSystemTrayIcon;

// A balloon from the tray icon, for news the operator should see while the window is hidden.
// Recorded through RecordBalloon (target "TrayIcon") like every balloon, also when there is no
// notification area to show it in (ATray null or hidden).
void ShowTrayBalloon(QSystemTrayIcon *ATray, const QString &ATitle, const QString &AText, bool AWarning);
