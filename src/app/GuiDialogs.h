#pragma once

#include <QMessageBox>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

// Message boxes and shell opens of the program go through here, so that a test can answer a box
// in advance and see what would have been shown or opened.

struct TShownMessage
{
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Text;
};

// Shows a modal box with the given buttons and returns the button chosen.
QMessageBox::StandardButton ShowMessage(QWidget *AParent, QMessageBox::Icon AIcon, const QString &AText,
                                        QMessageBox::StandardButtons AButtons,
                                        QMessageBox::StandardButton ADefault = QMessageBox::NoButton);
// An error box with an OK button.
void ShowError(QWidget *AParent, const QString &AText);

// While set, no box is shown: every box answers AAnswer and is recorded in ShownMessages().
void SetNextMessageAnswer(std::optional<QMessageBox::StandardButton> AAnswer);
QList<TShownMessage> ShownMessages();
void ClearShownMessages();

// Closes every box that is open now, as if its window were closed (the box answers NoButton):
// a termination request must not wait for somebody to click.
void CloseOpenMessages();
// Answers for the next boxes, one each in order; they go before the answer of SetNextMessageAnswer.
void QueueMessageAnswers(const QList<QMessageBox::StandardButton> &AAnswers);

// Runs a modal dialog and returns its result. Tests set a hook that fills the dialog and returns a
// result instead of entering the dialog's own loop.
int ExecDialog(QDialog *ADialog);
void SetDialogHook(std::function<int(QDialog *)> AHook);

// An error balloon as shown: its title, message and the control it points at (objectName).
struct TShownBalloon
{
    QString Title;
    QString Text;
    QString Target;
};
void RecordBalloon(const TShownBalloon &ABalloon);
QList<TShownBalloon> ShownBalloons();
void ClearShownBalloons();

// Where boxes, dialogs and windows of the program open: centred on the window they belong to, so
// that they do not open in a corner of the screen. The main window registers itself as the owner of
// last resort.
void SetDialogOwner(QWidget *AMainWindow);
// The visible window that AParent belongs to (AParent's window, or one of the windows it is a child
// of), else the registered main window while it is visible, else null.
QWidget *DialogOwner(QWidget *AParent);
// The top-left corner that centres ASize on AOwner, moved as little as needed to lie inside
// AScreen (the screen's available area).
QPoint CentredOn(const QSize &ASize, const QRect &AOwner, const QRect &AScreen);
// Moves the top-level AWindow to the centre of DialogOwner(AParent), or of its screen without one.
void PlaceOverOwner(QWidget *AWindow, QWidget *AParent);

// Opens a document or a web address with the desktop's default handler.
bool ShellOpen(const QUrl &AUrl);
// Tests: route ShellOpen to AHook instead of the desktop; an empty hook restores the desktop.
void SetShellOpenHook(std::function<bool(const QUrl &)> AHook);

// File dialogs. ASuffix is added to a typed name without one. An empty answer is Cancel.
struct TFileDialogRequest
{
    bool Save = false;
    QString Caption;
    QString Proposed; // the name offered by a save dialog
    QString Filter;
    QString Suffix;
};
// Save dialog that asks before overwriting an existing file.
QString GetSaveFileName(QWidget *AParent, const QString &ACaption, const QString &AProposed, const QString &AFilter,
                        const QString &ASuffix);
// Open dialog for an existing file.
QString GetOpenFileName(QWidget *AParent, const QString &ACaption, const QString &AFilter, const QString &ASuffix);
// While set, no file dialog is shown: each one answers AName (empty: Cancel) and is recorded.
void SetNextFileName(std::optional<QString> AName);
QList<TFileDialogRequest> FileDialogRequests();
void ClearFileDialogRequests();
