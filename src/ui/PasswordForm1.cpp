/*
 * Builds the login dialog with one masked field and three buttons: OK accepts, Cancel rejects, and
 * the action-role button records a login extension before accepting. The clock is injected, so the
 * extension time comes from the caller's idea of now. Until AcceptExtended runs, ExtendLogin holds
 * the moment of creation.
 */
#include "ui/PasswordForm1.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TPassForm1::TPassForm1(std::function<QDateTime()> AClock, QWidget *AParent)
    : QDialog(AParent), FClock(std::move(AClock)), FExtendLogin(FClock())
{
    setObjectName(QStringLiteral("PassForm1"));
    setWindowTitle(QStringLiteral("Enter Master Password"));
    auto *outer = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("&Enter Master Password"), this);
    edPass = new QLineEdit(this);
    edPass->setObjectName(QStringLiteral("edPass"));
    edPass->setEchoMode(QLineEdit::Password);
    edPass->setAccessibleName(QStringLiteral("Enter Master Password"));
    label->setBuddy(edPass);
    outer->addWidget(label);
    outer->addWidget(edPass);
    auto *box = new QDialogButtonBox(this);
    btnOk = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOk5 = box->addButton(QStringLiteral("OK for 5 minutes"), QDialogButtonBox::ActionRole);
    btnOk5->setObjectName(QStringLiteral("btnOk5"));
    outer->addWidget(box);
    // Each button is wired on its own; the action-role button goes through AcceptExtended rather
    // than straight to accept.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOk5, &QPushButton::clicked, this, &TPassForm1::AcceptExtended);
}

QString TPassForm1::Password() const
{
    return edPass->text();
}

void TPassForm1::AcceptExtended()
{
    // Example: a clock reading 12:00:00 gives an extension that ends at 12:05:00.
    FExtendLogin = FClock().addSecs(ExtendSeconds);
    accept();
}
