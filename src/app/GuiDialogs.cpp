#include "app/GuiDialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>

namespace {

std::optional<QMessageBox::StandardButton> GAnswer;
QList<TShownMessage> GShown;
std::function<bool(const QUrl &)> GShellHook;
QList<QMessageBox::StandardButton> GQueued;
std::function<int(QDialog *)> GDialogHook;
QList<TShownBalloon> GBalloons;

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
    if (!GQueued.isEmpty()) {
        GShown.append({AIcon, AText});
        return GQueued.takeFirst();
    }
    if (GAnswer) {
        GShown.append({AIcon, AText});
        return *GAnswer;
    }
    QMessageBox box(AIcon, TitleFor(AIcon), AText, AButtons, AParent);
    if (ADefault != QMessageBox::NoButton)
        box.setDefaultButton(ADefault);
    return static_cast<QMessageBox::StandardButton>(box.exec());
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

void QueueMessageAnswers(const QList<QMessageBox::StandardButton> &AAnswers)
{
    GQueued = AAnswers;
}

int ExecDialog(QDialog *ADialog)
{
    if (GDialogHook)
        return GDialogHook(ADialog);
    return ADialog->exec();
}

void SetDialogHook(std::function<int(QDialog *)> AHook)
{
    GDialogHook = std::move(AHook);
}

void RecordBalloon(const TShownBalloon &ABalloon)
{
    GBalloons.append(ABalloon);
}

QList<TShownBalloon> ShownBalloons()
{
    return GBalloons;
}

void ClearShownBalloons()
{
    GBalloons.clear();
}
