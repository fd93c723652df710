#include "ui/CustomEditForm.h"

#include "app/GuiBalloon.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
constexpr int ButtonMargin = 8;
}

TCustomEditForm::TCustomEditForm(QWidget *AParent) : QDialog(AParent)
{
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    FBody = new QWidget(this);
    FBody->setObjectName(QStringLiteral("pnlBody"));
    outer->addWidget(FBody, 1);
    FButtons = new QWidget(this);
    FButtons->setObjectName(QStringLiteral("pnlButtons"));
    auto *row = new QHBoxLayout(FButtons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ButtonMargin);
    row->addStretch(1);
    outer->addWidget(FButtons);
    FBalloon = new TBalloonHint(this);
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
    FBalloon->ShowBalloon(ACaption, AInfo, ACtrl);
}

void TCustomEditForm::accept()
{
    if (!CloseCheck())
        return;
    FBalloon->hide();
    QDialog::accept();
}
