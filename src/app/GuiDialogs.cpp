#include "app/GuiDialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace {

std::optional<QMessageBox::StandardButton> GAnswer;
QList<TShownMessage> GShown;
std::function<bool(const QUrl &)> GShellHook;
std::optional<QString> GFileName;
QList<TFileDialogRequest> GFileRequests;

QString RunFileDialog(QWidget *AParent, const TFileDialogRequest &ARequest)
{
    if (GFileName) {
        GFileRequests.append(ARequest);
        return *GFileName;
    }
    QFileDialog dialog(AParent, ARequest.Caption, QString(), ARequest.Filter);
    dialog.setObjectName(ARequest.Save ? QStringLiteral("dlgSaveFile") : QStringLiteral("dlgOpenFile"));
    dialog.setAcceptMode(ARequest.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(ARequest.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(ARequest.Suffix);
    if (ARequest.Save)
        dialog.selectFile(ARequest.Proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
QList<QPointer<QMessageBox>> GOpen; // boxes in their exec(), innermost last
QPointer<QWidget> GOwner;           // the main window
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
    // A box asked for by a dialog that is not on screen yet belongs over the window that is.
    QMessageBox box(AIcon, TitleFor(AIcon), AText, AButtons, DialogOwner(AParent));
    if (ADefault != QMessageBox::NoButton)
        box.setDefaultButton(ADefault);
    GOpen.append(&box);
    const int answer = box.exec();
    GOpen.removeAll(&box);
    return box.clickedButton() ? static_cast<QMessageBox::StandardButton>(answer) : QMessageBox::NoButton;
}

void SetDialogOwner(QWidget *AMainWindow)
{
    GOwner = AMainWindow;
}

QWidget *DialogOwner(QWidget *AParent)
{
    for (QWidget *w = AParent ? AParent->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w->isVisible() && !w->isMinimized())
            return w;
    return GOwner && GOwner->isVisible() && !GOwner->isMinimized() ? GOwner.data() : nullptr;
}

QPoint CentredOn(const QSize &ASize, const QRect &AOwner, const QRect &AScreen)
{
    QPoint p(AOwner.x() + (AOwner.width() - ASize.width()) / 2, AOwner.y() + (AOwner.height() - ASize.height()) / 2);
    // Right and bottom first, so that a window larger than the screen keeps its top-left corner on it.
    p.setX(std::max(AScreen.left(), std::min(p.x(), AScreen.right() + 1 - ASize.width())));
    p.setY(std::max(AScreen.top(), std::min(p.y(), AScreen.bottom() + 1 - ASize.height())));
    return p;
}

void PlaceOverOwner(QWidget *AWindow, QWidget *AParent)
{
    QWidget *owner = DialogOwner(AParent);
    const QScreen *screen = owner && owner->screen() ? owner->screen() : AWindow->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    AWindow->move(CentredOn(AWindow->frameGeometry().size(), owner ? owner->frameGeometry() : area, area));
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

QString GetSaveFileName(QWidget *AParent, const QString &ACaption, const QString &AProposed, const QString &AFilter,
                        const QString &ASuffix)
{
    return RunFileDialog(AParent, {true, ACaption, AProposed, AFilter, ASuffix});
}

QString GetOpenFileName(QWidget *AParent, const QString &ACaption, const QString &AFilter, const QString &ASuffix)
{
    return RunFileDialog(AParent, {false, ACaption, QString(), AFilter, ASuffix});
}

void SetNextFileName(std::optional<QString> AName)
{
    GFileName = std::move(AName);
}

QList<TFileDialogRequest> FileDialogRequests()
{
    return GFileRequests;
}

void ClearFileDialogRequests()
{
    GFileRequests.clear();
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
