#include "app/GuiDialogs.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>

namespace {

std::optional<QMessageBox::StandardButton> GAnswer;
QList<TShownMessage> GShown;
std::function<bool(const QUrl &)> GShellHook;
QList<QPointer<QMessageBox>> GOpen; // boxes in their exec(), innermost last

QString TitleFor(QMessageBox::Icon AIcon)
{
    switch (AIcon) {
    case QMessageBox::Critical:
        return QStringLiteral("Error");
    case QMessageBox::Warning:
        return QStringLiteral("Warning");
    case QMessageBox::Question:
        return QStringLiteral("Confirm");
    case QMessageBox::Information:
        return QStringLiteral("Information");
    default:
        return QGuiApplication::applicationDisplayName();
    }
}

} // namespace

QMessageBox::StandardButton ShowMessage(QWidget *AParent, QMessageBox::Icon AIcon, const QString &AText,
                                        QMessageBox::StandardButtons AButtons, QMessageBox::StandardButton ADefault)
{
    if (GAnswer) {
        GShown.append({AIcon, AText});
        return *GAnswer;
    }
    QMessageBox box(AIcon, TitleFor(AIcon), AText, AButtons, AParent);
    if (ADefault != QMessageBox::NoButton)
        box.setDefaultButton(ADefault);
    GOpen.append(&box);
    const int answer = box.exec();
    GOpen.removeAll(&box);
    return box.clickedButton() ? static_cast<QMessageBox::StandardButton>(answer) : QMessageBox::NoButton;
}

void ShowError(QWidget *AParent, const QString &AText)
{
    ShowMessage(AParent, QMessageBox::Critical, AText, QMessageBox::Ok, QMessageBox::Ok);
}

void SetNextMessageAnswer(std::optional<QMessageBox::StandardButton> AAnswer)
{
    GAnswer = AAnswer;
}

QList<TShownMessage> ShownMessages()
{
    return GShown;
}

void ClearShownMessages()
{
    GShown.clear();
}

void CloseOpenMessages()
{
    // Innermost first: an outer box's exec() only returns after the inner one's.
    const QList<QPointer<QMessageBox>> open = GOpen;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (*it)
            (*it)->reject();
}

bool ShellOpen(const QUrl &AUrl)
{
    if (GShellHook)
        return GShellHook(AUrl);
    return QDesktopServices::openUrl(AUrl);
}

void SetShellOpenHook(std::function<bool(const QUrl &)> AHook)
{
    GShellHook = std::move(AHook);
}
