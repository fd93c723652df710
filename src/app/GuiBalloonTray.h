#pragma once

#include <QString>

class QDBusConnection;
class QSystemTrayIcon;

// A balloon from the tray icon, for news the operator should see while the window is hidden.
// Recorded through RecordBalloon (target "TrayIcon") like every balloon. Where there is no
// notification area to show it in (ATray null or hidden), it goes to the desktop's notification
// service instead (many desktops have no tray).
void ShowTrayBalloon(QSystemTrayIcon *ATray, const QString &ATitle, const QString &AText, bool AWarning);

// Sends one notice to the freedesktop notification service on ABus, without waiting for it: a
// warning as critical, so that it stays until the operator has seen it. False when the bus is not
// connected.
bool SendDesktopNotice(const QDBusConnection &ABus, const QString &ATitle, const QString &AText, bool AWarning);
