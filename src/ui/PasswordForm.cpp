/*
 * Builds the master password dialog: an explanation, two masked fields with buddy labels, and OK
 * and Skip buttons in a button box. Every edit of either field re-runs FixOk, which enables OK
 * only for a non-empty password typed identically twice. Password reads that same enabled state,
 * so a disabled OK yields an empty result. SetCancelCaption can replace the Skip caption.
 */
#include "ui/PasswordForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Makes a masked field with an object name for lookup and an accessible name, because the visible
// caption lives in a separate label.
QLineEdit *NewPasswordField(QWidget *AParent, const QString &AName, const QString &ACaption)
{
    auto *ed = new QLineEdit(AParent);
    ed->setObjectName(AName);
    ed->setEchoMode(QLineEdit::Password);
    ed->setAccessibleName(ACaption);
    return ed;
}

} // namespace

TPassForm::TPassForm(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("PassForm"));
    setWindowTitle(QStringLiteral("Master Password") + QStringLiteral(" - ") + QStringLiteral("Quintrel Scheduler"));
    auto *outer = new QVBoxLayout(this);
    lbInfo = new QLabel(
        QStringLiteral("The Master Password prevents unauthorized access. It is strongly recommended that you set the "
                       "Master Password now! You will be continuously prompted to enter it, once there is a crucial "
                       "operation and Security is enabled. You may disable Security from the Settings menu."),
        this);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setWordWrap(true);
    outer->addWidget(lbInfo);
    auto *form = new QFormLayout;
    edPass = NewPasswordField(this, QStringLiteral("edPass"), QStringLiteral("Enter new Password"));
    edPass1 = NewPasswordField(this, QStringLiteral("edPass1"), QStringLiteral("Re-enter Password"));
    auto *l1 = new QLabel(QStringLiteral("&Enter new Password"), this);
    // The buddy lets the label's mnemonic, Alt+E here and Alt+R below, move focus to the field.
    l1->setBuddy(edPass);
    auto *l2 = new QLabel(QStringLiteral("&Re-enter Password"), this);
    l2->setBuddy(edPass1);
    form->addRow(l1, edPass);
    form->addRow(l2, edPass1);
    outer->addLayout(form);
    auto *box = new QDialogButtonBox(this);
    btnOk = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = box->addButton(QStringLiteral("Skip"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    outer->addWidget(box);
    // OK accepts and Skip rejects through the button box roles.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(edPass, &QLineEdit::textChanged, this, &TPassForm::FixOk);
    connect(edPass1, &QLineEdit::textChanged, this, &TPassForm::FixOk);
    // Runs once at construction so OK starts disabled while both fields are empty.
    FixOk();
}

void TPassForm::SetCancelCaption(const QString &ACaption)
{
    btnCancel->setText(ACaption);
}

QString TPassForm::Password() const
{
    // Ties the result to OK's enabled state, so mismatched or empty input returns an empty string.
    return btnOk->isEnabled() ? edPass->text() : QString();
}

void TPassForm::FixOk()
{
    // Example: "abc" typed twice enables OK, while "abc" and "ab", or two empty fields, disable
    // it.
    btnOk->setEnabled(!edPass->text().isEmpty() && edPass->text() == edPass1->text());
}
