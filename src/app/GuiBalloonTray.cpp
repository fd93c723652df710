#include "app/GuiBalloonTray.h"

#include "app/GuiDialogs.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSystemTrayIcon>
#include <QVariantMap>

void ShowTrayBalloon(QSystemTrayIcon *ATray, const QString &ATitle, const QString &AText, bool AWarning)
{
    RecordBalloon({ATitle, AText, QStringLiteral("TrayIcon")});
    if (ATray && ATray->isVisible() && QSystemTrayIcon::supportsMessages())
        ATray->showMessage(ATitle, AText, AWarning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
    else
        SendDesktopNotice(QDBusConnection::sessionBus(), ATitle, AText, AWarning);
}

bool SendDesktopNotice(const QDBusConnection &ABus, const QString &ATitle, const QString &AText, bool AWarning)
{
    if (!ABus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(AWarning ? 2 : 1));
    call << QStringLiteral("Quintrel Scheduler") << 0u << QString() << ATitle << AText
         << QStringList() << hints << -1;
    // Sent, not called: a desktop without the service answers with an error nobody waits for.
    return ABus.send(call);
}
