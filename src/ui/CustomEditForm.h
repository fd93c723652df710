#pragma once

#include <QDialog>

class QPushButton;
class TBalloonHint;

enum TFormEditMode
{
    demNew = 0,
    demEdit = 1,
};

// Base of the group, device and event dialogs: a mode (new or edit), a context the subclass
// interprets, "OK" and "Cancel", and an error balloon pointing at the offending field. A close with
// OK runs CloseCheck; a refusal shows a balloon and keeps the dialog open.
class TCustomEditForm : public QDialog
{
    Q_OBJECT

public:
    explicit TCustomEditForm(QWidget *AParent = nullptr);

    TFormEditMode EditMode() const { return FEditMode; }
    virtual void SetEditMode(TFormEditMode AValue);
    virtual void SetEditContext(int AContextKind, void *AValue);

    bool OKCancel() const { return btnOk != nullptr; }
    void SetOKCancel(bool AValue);

    void ShowBalloon(const QString &ACaption, const QString &AInfo, QWidget *ACtrl);
    TBalloonHint *Balloon() const { return FBalloon; }

    void accept() override;

    // Caps the dialog to AAvailable (a screen's available area): a body taller than that scrolls,
    // and OK and Cancel stay in view. Showing the dialog does this for its screen.
    void FitToScreen(const QRect &AAvailable);

protected:
    void showEvent(QShowEvent *AEvent) override;
    // False keeps the dialog open; the check shows its own balloon.
    virtual bool CloseCheck() { return true; }
    // The layout the subclass fills; the buttons sit below it.
    QWidget *Body() const { return FBody; }

    TFormEditMode FEditMode = demNew;
    void *FEditContext = nullptr;

private:
    class TBodyScroll;
    TBodyScroll *FScroll = nullptr;
    QWidget *FBody = nullptr;
    QWidget *FButtons = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    TBalloonHint *FBalloon = nullptr;
};
