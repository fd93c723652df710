/*
 * Builds the base edit dialog: a scroll area holding the subclass's body above a row of OK and
 * Cancel buttons, plus an error balloon. On each non-spontaneous show, FitToScreen caps
 * TBodyScroll's MaxHeight to the owner's screen, so the scroll area's size hints shrink to fit and
 * widen by a scroll bar when the body has to scroll. OK goes through accept, which runs the
 * subclass's CloseCheck before the dialog closes. SetOKCancel can remove the buttons, and
 * FitToScreen then leaves no room for them.
 */
#include "ui/CustomEditForm.h"

#include "app/GuiBalloon.h"
#include "app/GuiDialogs.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int ButtonMargin = 8;
// What the window manager adds around a dialog: a title bar and borders.
constexpr int WindowFrameAllowance = 40;
} // namespace

// The body as tall as its fields, unless that is more than the screen holds: then it scrolls, with
// room for its scroll bar, and the buttons below it stay in view.
class TCustomEditForm::TBodyScroll : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    // Uncapped until FitToScreen sets it, so before the first show the hints equal the body's own.
    int MaxHeight = QWIDGETSIZE_MAX;

    QSize sizeHint() const override { return Capped(widget()->sizeHint()); }
    QSize minimumSizeHint() const override { return Capped(widget()->minimumSizeHint()); }

private:
    // When the body needs more than MaxHeight it will scroll, so the width gains the vertical
    // bar's width (the horizontal bar is always off); e.g. a 900-pixel body with MaxHeight 600
    // gives the hint's width plus the bar, and height 600.
    QSize Capped(QSize ASize) const
    {
        const int content = std::max(widget()->sizeHint().height(), widget()->minimumSizeHint().height());
        if (content > MaxHeight)
            ASize.rwidth() += verticalScrollBar()->sizeHint().width();
        ASize.setHeight(std::min(ASize.height(), MaxHeight));
        return ASize;
    }
};

TCustomEditForm::TCustomEditForm(QWidget *AParent) : QDialog(AParent)
{
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    FScroll = new TBodyScroll(this);
    FScroll->setObjectName(QStringLiteral("scrBody"));
    FScroll->setFrameShape(QFrame::NoFrame);
    FScroll->setWidgetResizable(true);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FBody = new QWidget(FScroll);
    FBody->setObjectName(QStringLiteral("pnlBody"));
    FScroll->setWidget(FBody);
    outer->addWidget(FScroll, 1);
    FButtons = new QWidget(this);
    FButtons->setObjectName(QStringLiteral("pnlButtons"));
    auto *row = new QHBoxLayout(FButtons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ButtonMargin);
    row->addStretch(1);
    outer->addWidget(FButtons);
    FBalloon = new TBalloonHint(this);
    // btnOk is still null here, so OKCancel() reads false and the buttons are created rather than
    // skipped.
    SetOKCancel(true);
    SetEditMode(demNew);
}

void TCustomEditForm::SetEditMode(TFormEditMode AValue)
{
    FEditMode = AValue;
    setWindowIcon(style()->standardIcon(AValue == demNew ? QStyle::SP_FileIcon : QStyle::SP_FileDialogDetailedView));
}

void TCustomEditForm::SetEditContext(int AContextKind, void *AValue)
{
    Q_UNUSED(AContextKind);
    FEditContext = AValue;
}

void TCustomEditForm::SetOKCancel(bool AValue)
{
    // Repeating the current state does nothing, so the buttons are never created twice.
    if (AValue == OKCancel())
        return;
    if (!AValue) {
        delete btnOk;
        delete btnCancel;
        btnOk = btnCancel = nullptr;
        FButtons->hide();
        return;
    }
    btnOk = new QPushButton(QStringLiteral("OK"), FButtons);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), FButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    FButtons->layout()->addWidget(btnOk);
    FButtons->layout()->addWidget(btnCancel);
    FButtons->show();
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCustomEditForm::ShowBalloon(const QString &ACaption, const QString &AInfo, QWidget *ACtrl)
{
    if (ACtrl && FBody->isAncestorOf(ACtrl))
        FScroll->ensureWidgetVisible(ACtrl);
    FBalloon->ShowBalloon(ACaption, AInfo, ACtrl);
}

void TCustomEditForm::FitToScreen(const QRect &AAvailable)
{
    // Example: 1040 available pixels leave a room of 1000; with margins of 11 and 11 and a
    // 30-pixel button row plus 6 spacing, MaxHeight becomes 942, and it never goes below 0.
    const int room = AAvailable.height() - WindowFrameAllowance;
    const QMargins m = layout()->contentsMargins();
    const int buttons = FButtons->isHidden() ? 0 : FButtons->sizeHint().height() + layout()->spacing();
    FScroll->MaxHeight = std::max(room - m.top() - m.bottom() - buttons, 0);
    FScroll->updateGeometry();
    // The new cap must reach the layout before sizeHint is read below, or the old height would be
    // used.
    layout()->activate();
    // As tall as the capped hint, so that a dialog shown on a larger screen before gets its height back.
    const QSize fitted(std::max(width(), minimumSizeHint().width()), std::min(sizeHint().height(), room));
    if (fitted != size())
        resize(fitted);
}

void TCustomEditForm::showEvent(QShowEvent *AEvent)
{
    if (!AEvent->spontaneous()) {
        // The screen of the widget DialogOwner returns when it has one, else the dialog's own.
        QWidget *owner = DialogOwner(parentWidget());
        const QScreen *screen = owner && owner->screen() ? owner->screen() : this->screen();
        if (screen)
            FitToScreen(screen->availableGeometry());
    }
    QDialog::showEvent(AEvent);
    // A dialog whose parent is not on screen opens over the main window, not in a corner.
    if (!AEvent->spontaneous() && !(parentWidget() && parentWidget()->window()->isVisible()))
        PlaceOverOwner(this, parentWidget());
}

void TCustomEditForm::accept()
{
    if (!CloseCheck())
        return;
    // Hidden first, so that no balloon outlives the closed dialog.
    FBalloon->hide();
    QDialog::accept();
}
